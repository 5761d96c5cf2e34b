/*
 * Runs the HTTP server, from command-line options to orderly shutdown. The define function binds
 * options to one shared settings object; once parsing is done its callback passes that object to
 * runServe, which settles the key and the limits, opens the port, loads the models, builds the
 * service over them and blocks in the server until it is stopped. The order matters: the key rule
 * is checked before anything listens, and the ready line is printed only after the models have
 * loaded.
 */
#include "tools/sablon/ServeCommand.hpp"

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <boost/asio/ip/address.hpp>

#include "Sablon/ModelRepository/ModelReference.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/InterruptWatch.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/serve/HttpServer.hpp"

namespace tools::sablon {

namespace {

// Sizes and times are held here in the units the user types, and runServe converts them into the
// server's limits. The other limits are bound to the server settings directly.
struct ServeSettings {
    std::vector<std::string> models;
    EngineOptions engine;
    serve::ServerSettings server;
    std::optional<std::string> apiKeyFile;
    double maxUploadMebibytes = 25;
    double headerTimeoutSeconds = 10;
    double bodyTimeoutSeconds = 120;
    std::int64_t beamSize = 5;
    std::int64_t bestOf = 5;
};

std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// The key's file holds the key on its first line, so that it stays out of the process list.
std::string keyFromFile(const std::string& path) {
    std::ifstream file(path);
    std::string key;
    // getline fails on an empty file, but succeeds on a blank first line, which the check after
    // the trimming catches.
    if (!file || !std::getline(file, key)) throw CLI::ValidationError("--api-key-file", "cannot read a key from " + path);
    while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
    // Trailing spaces and the carriage return of a Windows line ending are gone by now, so a line
    // made only of those also counts as no key.
    if (key.empty()) throw CLI::ValidationError("--api-key-file", path + " holds no key on its first line");
    return key;
}

void requireKeyBeyondLoopback(const serve::ServerSettings& server) {
    boost::system::error_code error;
    // This parses literal addresses and resolves no names, so "localhost" is refused. The error
    // code overload turns a bad address into a usage error instead of a system exception.
    const auto address = boost::asio::ip::make_address(server.address, error);
    if (error) throw CLI::ValidationError("--host", "\"" + server.address + "\" is not an IP address");
    if (!address.is_loopback() && !server.apiKey) {
        throw CLI::ValidationError("--host", server.address +
                                                 " lets other machines in: give --api-key-file (or --api-key, or "
                                                 "SABLON_API_KEY) so that only clients with the key are served");
    }
}

// Every connection is a descriptor; the soft limit (often 1024) would refuse clients long before
// memory runs short.
void raiseDescriptorLimit() {
    rlimit limit{};
    // Nothing to do when the limit cannot be read or already stands at the hard limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    // A process may raise its soft limit up to the hard one without privileges. The result of the
    // call is not checked, so if it fails the server runs on with the old limit.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::string url(const serve::ServerSettings& server, std::uint16_t port) {
    const bool six = server.address.find(':') != std::string::npos;
    return "http://" + (six ? "[" + server.address + "]" : server.address) + ":" + std::to_string(port);
}

int runServe(ServeSettings& settings, Console& console) {
    if (settings.apiKeyFile) settings.server.apiKey = keyFromFile(*settings.apiKeyFile);
    // An empty key becomes no key before the loopback rule looks at it.
    if (settings.server.apiKey && settings.server.apiKey->empty()) settings.server.apiKey.reset();
    requireKeyBeyondLoopback(settings.server);
    auto& limits = settings.server.limits;
    // 25 MiB gives 26214400 bytes; a fraction of a byte is dropped, so 0.001 MiB gives 1048. The
    // limits must be complete before the server and the service receive the settings below.
    limits.maxUploadBytes = static_cast<std::size_t>(settings.maxUploadMebibytes * 1024 * 1024);
    limits.headerTimeout = milliseconds(settings.headerTimeoutSeconds);
    limits.bodyTimeout = milliseconds(settings.bodyTimeoutSeconds);
    raiseDescriptorLimit();

    std::mutex logMutex;
    const auto log = [&](const std::string& line) {
        // Keeps lines whole when the server and the interrupt callback log at the same moment from
        // different threads.
        const std::lock_guard lock(logMutex);
        console.err << "sablon serve: " << line << std::endl;
    };
    // The port first: a port in use fails at once, not after the models have loaded.
    std::optional<serve::HttpServer> server;
    // The optional lets the server be built inside the try block and still live to the end of the
    // function.
    try {
        server.emplace(settings.server, log);
    } catch (const boost::system::system_error& error) {
        throw std::runtime_error("cannot listen on " + url(settings.server, settings.server.port) + ": " +
                                 error.code().message());
    }
    // Filled in only when no model was named, so a model given by the user replaces the default
    // instead of joining it.
    if (settings.models.empty()) settings.models.emplace_back(::Sablon::defaultModelName);
    // Engines are held by pointer because the service's models are given references to them: the
    // vector may move its pointers as it grows, but not the engines. It is declared before the
    // service, so the engines are destroyed after it.
    std::vector<std::unique_ptr<LoadedEngine>> engines;
    serve::ServedModels models;
    for (const auto& reference : settings.models) {
        // Each model gets its own copy of the engine options, so setting the reference does not
        // alter the shared settings.
        auto options = settings.engine;
        options.model = reference;
        engines.push_back(std::make_unique<LoadedEngine>(options, console));
        models.add(reference, **engines.back());
    }
    ::Sablon::DecodingOptions defaults;
    defaults.beamSize = settings.beamSize;
    defaults.bestOf = settings.bestOf;
    serve::ApiService service(std::move(models), defaults, settings.server);
    // Declared after the server and the service, which its callback uses, so it is destroyed
    // before either of them.
    const InterruptWatch interrupts([&] {
        log("stopping: no new requests; finishing the " + std::to_string(service.queue().pending()) +
            " transcriptions taken (interrupt again to quit at once)");
        server->stop();
    });
    std::string served;
    for (const auto& reference : settings.models) served += (served.empty() ? "" : ", ") + reference;
    // The port is asked of the server, because with port 0 the settings do not hold the one that
    // was taken. endl flushes, so a program waiting for this line on a pipe gets it at once.
    console.out << "sablon serve: listening on " << url(settings.server, server->port()) << " (models: " << served
                << ")" << std::endl;
    // Blocks until the interrupt callback stops the server; the line after it is therefore logged
    // once serving has ended.
    server->run(service);
    log("stopped");
    return success;
}

}  // namespace

// The options store into the settings while parsing, after this function has returned. The
// callback's copy of the shared pointer keeps them alive until then, while the console and the
// status must be kept alive by the caller.
void defineServe(CLI::App& command, Console& console, int& status) {
    auto settings = std::make_shared<ServeSettings>();
    auto& limits = settings->server.limits;
    command.add_option("--model", settings->models,
                       "a model to serve, by reference as for transcribe (give it again for more; the first is also "
                       "\"whisper-1\"); default: " + std::string(::Sablon::defaultModelName))
        ->check(modelReference());
    settings->engine.define(command, EngineOptions::ModelOptions::byCommand);
    command.add_option("--host", settings->server.address,
                       "the address to listen on; any but a loopback one needs an API key")
        ->capture_default_str();
    command.add_option("--port", settings->server.port, "the port; 0 takes a free one")->capture_default_str();
    // Kept so that --api-key-file can exclude it: a key comes from one of the two.
    auto* key = command.add_option("--api-key", settings->server.apiKey,
                                   "the key clients send as \"Authorization: Bearer KEY\" (or SABLON_API_KEY)")
                    ->envname("SABLON_API_KEY");
    command.add_option("--api-key-file", settings->apiKeyFile, "a file whose first line is the key")
        ->check(CLI::ExistingFile)
        ->excludes(key);
    command.add_option("--max-upload-mb", settings->maxUploadMebibytes, "largest upload, MiB")
        ->check(CLI::Range(0.001, 4096.0))
        ->capture_default_str();
    command.add_option("--max-audio-seconds", limits.maxAudioSeconds, "longest audio")
        ->check(CLI::Range(1.0, 1e6))
        ->capture_default_str();
    command.add_option("--concurrency", limits.concurrentTranscriptions, "transcriptions run at once")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    command.add_option("--queue", limits.queuedTranscriptions,
                       "transcriptions that wait for one of those; more are refused with 503 and Retry-After")
        ->check(CLI::Range(0, 10000))
        ->capture_default_str();
    command.add_option("--max-connections", limits.maxConnections, "open connections; more are answered 503")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    command.add_option("--header-timeout", settings->headerTimeoutSeconds,
                       "seconds a request's headers may take to arrive (408 after)")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    command.add_option("--body-timeout", settings->bodyTimeoutSeconds, "seconds a request's body may take to arrive")
        ->check(CLI::Range(0.1, 36000.0))
        ->capture_default_str();
    command.add_option("--beam-size", settings->beamSize, "sequences followed at temperature 0; 1 decodes greedily")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    command.add_option("--best-of", settings->bestOf, "draws compared at a temperature above 0")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    command.footer("Endpoints: POST /v1/audio/transcriptions and /v1/audio/translations (OpenAI's form), GET "
                   "/v1/models, GET /health. SIGTERM or Ctrl-C stops taking requests and finishes those in flight; a "
                   "second one quits at once.");
    command.callback([settings, &console, &status] { status = runServe(*settings, console); });
}

}  // namespace tools::sablon
