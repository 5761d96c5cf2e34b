/*
 * Runs the HTTP server inside the test process and checks its answers over real loopback sockets:
 * the normal routes, refused uploads, the API key and the header timeout. Each test builds a
 * RunningServer, whose constructor starts run() on a thread of its own and whose destructor stops
 * it and waits for that thread. The engine behind these servers is shared, because engine() loads
 * it once and hands out the same object. Uploads are assembled by form() and sent by post(), which
 * have to agree on the boundary XyZ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "tools/ModelFolder/TemporaryModelFolder.hpp"
#include "tools/serve/HttpServer.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using tools::serve::ServerSettings;

// A second of a tone as a 16 kHz 16-bit mono WAV file.
std::string toneWav() {
    constexpr std::uint32_t rate = 16000;
    std::string samples;
    for (std::uint32_t index = 0; index < rate; ++index) {
        const auto value = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * index / rate));
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    // Writes the low bytes of a number, lowest first, as WAV headers need on any host. The RIFF
    // size here is 36 + 32000 = 32036, or 0x7D24, which becomes the bytes 24 7D 00 00.
    const auto little = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int index = 0; index < bytes; ++index) text += static_cast<char>((value >> (8 * index)) & 0xff);
        return text;
    };
    return "RIFF" + little(36 + samples.size(), 4) + "WAVEfmt " + little(16, 4) + little(1, 2) + little(1, 2) +
           little(rate, 4) + little(rate * 2, 4) + little(2, 2) + little(16, 2) + "data" + little(samples.size(), 4) + samples;
}

// Builds a multipart body with the text fields first and the audio last, so cutting the end off a
// body damages the file part and leaves the fields whole.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& audio) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    return body + "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"tone.wav\"\r\n\r\n" + audio +
           "\r\n--XyZ--\r\n";
}

// One engine on a small seeded model, shared by the tests of this program.
Sablon::Sablon& engine() {
    // The folder is declared before the engine, and function statics are destroyed in reverse
    // order, so the model files outlive the engine that was loaded from them.
    static const tools::ModelFolder::TemporaryModelFolder folder(
        {.geometry = *tools::ModelFolder::namedGeometry("test-64"),
         .seed = 5,
         .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
         .alignmentHeads = std::nullopt});
    static Sablon::Sablon loaded(Sablon::SablonConfig{.modelFolder = folder.path().string(),
                                                      .verbose = false,
                                                      .logLevel = FendralCore::Logging::LogLevel::none,
                                                      .load = true,
                                                      .download = false,
                                                      .downloadTokenizer = false});
    return loaded;
}

// A server on a free port of 127.0.0.1, serving until the object ends.
class RunningServer {
public:
    explicit RunningServer(ServerSettings settings = {})
        : service_(models(), defaults(), withFreePort(settings)),
          server_(withFreePort(settings), [](const std::string&) {}),
          thread_([this] { server_.run(service_); }) {}
    ~RunningServer() {
        // stop() has to come before join(), as run() would otherwise keep the thread busy and
        // join() would wait forever. Both must be done before the members go: destroying a
        // joinable std::thread ends the program.
        server_.stop();
        thread_.join();
    }

    // Opens a new connection for every request and blocks until the whole response is read.
    // Network errors are thrown as exceptions, which gtest reports as a failure of the test.
    http::response<http::string_body> request(http::request<http::string_body> request) const {
        net::io_context context;
        tcp::socket socket(context);
        socket.connect({net::ip::make_address("127.0.0.1"), server_.port()});
        request.set(http::field::host, "127.0.0.1");
        // Sets Content-Length from the body, so it has to run after the body is in place.
        request.prepare_payload();
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        return response;
    }

    http::response<http::string_body> get(const std::string& target, const std::string& key = "") const {
        http::request<http::string_body> message(http::verb::get, target, 11);
        // An empty key sends no Authorization header at all, which is a different case from
        // sending a wrong key.
        if (!key.empty()) message.set(http::field::authorization, "Bearer " + key);
        return request(std::move(message));
    }

    http::response<http::string_body> post(const std::string& body) const {
        http::request<http::string_body> message(http::verb::post, "/v1/audio/transcriptions", 11);
        message.set(http::field::content_type, "multipart/form-data; boundary=XyZ");
        message.body() = body;
        return request(std::move(message));
    }

    std::uint16_t port() const { return server_.port(); }

private:
    static tools::serve::ServedModels models() {
        tools::serve::ServedModels served;
        served.add("test", engine());
        return served;
    }
    static Sablon::DecodingOptions defaults() { return {}; }
    static ServerSettings withFreePort(ServerSettings settings) {
        // Port 0 lets the system pick a free port, so test programs can run side by side. The real
        // number is then read back through server_.port().
        settings.port = 0;
        return settings;
    }

    // Members are built in this order, and the thread has to stay last: its lambda uses server_
    // and service_ as soon as it starts.
    tools::serve::ApiService service_;
    tools::serve::HttpServer server_;
    std::thread thread_;
};

// Throws when the body is not JSON or has no "error" member, so a refusal in another shape fails
// the test.
nlohmann::json errorOf(const http::response<http::string_body>& response) {
    return nlohmann::json::parse(response.body()).at("error");
}

}  // namespace

TEST(HttpServer, AnswersHealthModelsAndTranscriptions) {
    const RunningServer server;
    const auto health = server.get("/health");
    EXPECT_EQ(health.result_int(), 200);
    EXPECT_EQ(nlohmann::json::parse(health.body()), nlohmann::json({{"status", "ok"}}));
    const auto models = nlohmann::json::parse(server.get("/v1/models").body());
    EXPECT_EQ(models.at("data").at(0).at("id"), "test");

    const auto wav = toneWav();
    const auto json = server.post(form({{"model", "test"}}, wav));
    // ASSERT rather than EXPECT, since the body of a failed answer would have no "text" to read
    // below.
    ASSERT_EQ(json.result_int(), 200) << json.body();
    EXPECT_TRUE(nlohmann::json::parse(json.body()).at("text").is_string());
    // Only "test" was registered, yet "whisper-1" has to be accepted as well, while the next test
    // expects "large" to be refused.
    const auto verbose = server.post(form({{"model", "whisper-1"}, {"response_format", "verbose_json"}}, wav));
    ASSERT_EQ(verbose.result_int(), 200) << verbose.body();
    // The tone has 16000 samples at 16000 per second, which makes exactly 1.0 seconds.
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(verbose.body()).at("duration"), 1.0);
    const auto srt = server.post(form({{"model", "test"}, {"response_format", "srt"}}, wav));
    EXPECT_EQ(srt.result_int(), 200);
    EXPECT_EQ(srt[http::field::content_type], "application/x-subrip; charset=utf-8");
}

TEST(HttpServer, RefusesBadRequestsInTheErrorShape) {
    ServerSettings settings;
    // The tone file is 44 + 32000 = 32044 bytes, well under these 102400, so it passes the upload
    // limit and is refused only for lasting 1.0 seconds against the 0.5 allowed.
    settings.limits.maxUploadBytes = 100 * 1024;
    settings.limits.maxAudioSeconds = 0.5;
    const RunningServer server(settings);
    const auto wav = toneWav();
    // A null param means that the error must carry "param" as JSON null; the member itself has to
    // be there, because at() throws without it.
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* param;
    };
    // The "large" case also sends audio over the length limit and still expects 404, so the model
    // has to be checked before the audio. The last case is cut at 500 bytes, inside the audio, and
    // so lacks its closing boundary.
    const std::vector<Case> cases = {
        {"not audio", form({{"model", "test"}}, std::string(3000, 'x')), 400, "file"},
        {"audio longer than the limit", form({{"model", "test"}}, wav), 400, "file"},
        {"a model not served", form({{"model", "large"}}, wav), 404, "model"},
        {"an upload above the limit", form({{"model", "test"}}, std::string(200 * 1024, 'x')), 413, nullptr},
        {"a form cut short", form({{"model", "test"}}, wav).substr(0, 500), 400, "file"},
    };
    for (const auto& each : cases) {
        const auto response = server.post(each.body);
        EXPECT_EQ(response.result_int(), each.status) << each.name << ": " << response.body();
        const auto error = errorOf(response);
        EXPECT_EQ(error.at("type"), "invalid_request_error") << each.name;
        EXPECT_EQ(error.at("param"), each.param ? nlohmann::json(each.param) : nlohmann::json()) << each.name;
    }
    // The refusals above must leave the server able to answer.
    EXPECT_EQ(server.get("/health").result_int(), 200);
}

TEST(HttpServer, GuardsAllButHealthWithTheKey) {
    ServerSettings settings;
    settings.apiKey = "local-key";
    const RunningServer server(settings);
    EXPECT_EQ(server.get("/health").result_int(), 200);
    // The route is tried with no key, a wrong key and the right one; the first two must both give
    // 401.
    const auto refused = server.get("/v1/models");
    EXPECT_EQ(refused.result_int(), 401);
    EXPECT_EQ(errorOf(refused).at("code"), "invalid_api_key");
    EXPECT_EQ(server.get("/v1/models", "other-key").result_int(), 401);
    EXPECT_EQ(server.get("/v1/models", "local-key").result_int(), 200);
}

TEST(HttpServer, AnswersHeadersThatDoNotArriveInTimeWith408) {
    ServerSettings settings;
    settings.limits.headerTimeout = std::chrono::milliseconds(200);
    const RunningServer server(settings);
    net::io_context context;
    tcp::socket socket(context);
    socket.connect({net::ip::make_address("127.0.0.1"), server.port()});
    // The empty line that ends the headers is left out on purpose, so the server goes on waiting
    // until its 200 ms are over. The temporary string lives until this blocking write returns.
    net::write(socket, net::buffer(std::string("GET /health HTTP/1.1\r\nHost: x\r\n")));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    EXPECT_EQ(response.result_int(), 408);
    EXPECT_EQ(server.get("/health").result_int(), 200);
}
