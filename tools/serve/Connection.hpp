#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tools/serve/ApiError.hpp"
#include "tools/serve/ApiService.hpp"
#include "tools/serve/HttpServer.hpp"

namespace tools::serve {

// One client connection: reads each request within the header and body deadlines and the size
// limits, answers it or hands its transcription to the queue, and writes the answer (at once, or
// as server-sent events). Every handler runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Starts serving the socket; an overloaded connection gets 503 for its first request and is closed.
    static void open(boost::asio::ip::tcp::socket socket, ApiService& service, ConnectionRegistry& registry,
                     bool overloaded);
    ~Connection();

    // Closes the connection if it is waiting for a request (the server is stopping).
    void closeIfIdle();

    Connection(boost::asio::ip::tcp::socket socket, ApiService& service, ConnectionRegistry& registry, bool overloaded);

private:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;
    enum class Phase { header, body, working, writing, closing };
    // What a response leaves of the connection.
    enum class After { keepAlive, close, drainAndClose };
    // A piece of a server-sent event stream.
    struct Chunk {
        enum class Kind { header, data, last } kind;
        std::string text;
    };

    void readHeader();
    void onHeader(const boost::system::error_code& error);
    void readBody();
    void onBody(const boost::system::error_code& error);
    void armDeadline(std::chrono::milliseconds timeout);
    void disarmDeadline();
    void dispatch();
    void startTranscription(ApiService::Admitted admitted);
    void runTranscription(const ApiService::Admitted& admitted);
    // Answers a failed transcription with its error.
    void fail(const ApiError& refusal);
    void watchForHangUp();

    void sendError(const ApiError& error, After after, std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    void sendJson(int status, const std::string& body, After after);
    void send(Response response, After after);
    void afterWrite(After after, const boost::system::error_code& error);
    // One line per answer: the request, the status and the time since its headers arrived.
    void logAnswer(int status);
    // Reads and drops what the client still sends, within limits, so that closing does not reset
    // the connection before the client has read the answer.
    void drainAndClose();
    void drainSome();
    void close();

    // Server-sent events, queued from the worker and written in order.
    void queueChunk(Chunk chunk);
    void writeNextChunk();

    After afterResponse(After wanted) const;

    // Keeps the server's threads and their context alive while the connection lives, also when a worker
    // holds it last: first, so that it is released after the socket and timer.
    boost::asio::any_io_executor work_;
    boost::beast::tcp_stream stream_;
    ApiService& service_;
    ConnectionRegistry& registry_;
    ConnectionRegistry::Entry entry_;
    bool overloaded_;
    boost::asio::steady_timer deadline_;
    bool timedOut_ = false;
    // Which arming of the deadline is current.
    std::uint64_t deadlineArmed_ = 0;
    Phase phase_ = Phase::header;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::optional<ApiService::Endpoint> endpoint_;
    unsigned version_ = 11;
    std::string requestLine_;
    std::chrono::steady_clock::time_point received_;
    bool keepAlive_ = false;
    std::optional<Response> response_;
    std::optional<boost::beast::http::response<boost::beast::http::empty_body>> continue_;
    std::array<char, 4096> drain_{};
    std::size_t drained_ = 0;
    // Set when the client hangs up or a streamed write fails: the transcription stops after its window.
    std::stop_source cancel_;
    // The event stream.
    std::optional<boost::beast::http::response<boost::beast::http::empty_body>> eventsHeader_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::empty_body>> eventsSerializer_;
    std::deque<Chunk> chunks_;
    bool chunkWriting_ = false;
};

}  // namespace tools::serve
