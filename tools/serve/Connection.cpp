/*
 * Serves one HTTP client: it reads a header, checks route and key, reads the body, answers, and
 * starts again if the connection is kept. Handlers of reads and writes hold a shared_ptr to the
 * connection, which keeps it alive while they are pending. Transcriptions run on a queue worker
 * that posts its results to the stream's executor, where the phase, the parser and the chunk list
 * are used. Whole answers go through send, streamed ones through queueChunk and writeNextChunk;
 * afterWrite then reads the next request, drains or closes.
 */
#include "tools/serve/Connection.hpp"

#include <sys/socket.h>

#include <cerrno>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "Sablon/ResultWriters/NonSpeechTags.hpp"
#include "tools/serve/ApiError.hpp"
#include "tools/serve/JsonText.hpp"
#include "tools/serve/ResponseBody.hpp"

namespace tools::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::uint32_t headerLimit = 16 * 1024;
// Room for the form's other fields and boundaries around an upload of the largest size.
constexpr std::uint64_t formOverhead = 64 * 1024;
// A refused request's body is read and dropped up to this much, so that closing does not reset the
// connection before the client has read the answer.
constexpr std::size_t drainLimit = 1024 * 1024;
constexpr auto drainTimeout = std::chrono::seconds(2);

// %g drops trailing zeros: 1500 ms gives "1.5 s" and 30000 ms gives "30 s".
std::string secondsText(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration<double>(duration).count();
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

std::string mebibytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%g MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

ApiError uploadTooLarge(const ServerLimits& limits) {
    return ApiError(413, "The upload is larger than this server takes (" + mebibytes(limits.maxUploadBytes) + ")");
}

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// A request as the log shows it: the method and the path without its query, which may carry what a
// client did not mean to have logged, and without bytes that could forge a line.
std::string logged(std::string_view method, std::string_view target) {
    std::string line(method.substr(0, 16));
    line += ' ';
    // The path ends at the query or after 200 characters, whichever comes first; without a query
    // find gives npos and only the 200 counts.
    for (const char character : target.substr(0, std::min<std::size_t>(target.find('?'), 200))) {
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would make them count as control characters.
        line += static_cast<unsigned char>(character) <= 0x20 || character == 0x7f ? '?' : character;
    }
    return line;
}

std::string event(const Json& json) { return "data: " + jsonText(json) + "\n"; }

}  // namespace

void Connection::open(tcp::socket socket, ApiService& service, ConnectionRegistry& registry, bool overloaded) {
    auto connection = std::make_shared<Connection>(std::move(socket), service, registry, overloaded);
    // The registry's entry is kept for the destructor, which removes it. It is set before the
    // first read starts, as the connection may end any time after that.
    connection->entry_ = registry.add(connection);
    net::dispatch(connection->stream_.get_executor(), [connection] { connection->readHeader(); });
}

// The tracked work keeps the I/O context running while a transcription is on a worker and the
// connection itself may have no operation pending.
Connection::Connection(tcp::socket socket, ApiService& service, ConnectionRegistry& registry, bool overloaded)
    : work_(net::prefer(socket.get_executor(), net::execution::outstanding_work.tracked)),
      stream_(std::move(socket)),
      service_(service),
      registry_(registry),
      entry_(),
      overloaded_(overloaded),
      deadline_(stream_.get_executor()) {}

Connection::~Connection() { registry_.remove(entry_); }

// The phase is examined on the stream's executor, so it cannot change between the test and the
// close. Connections past the header phase finish their answer first; afterResponse then turns a
// wish to keep them into a close once the registry is stopping.
void Connection::closeIfIdle() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->phase_ == Phase::header) self->close();
    });
}

// Limits a whole read, however many pieces it arrives in. On expiry the socket's operations are
// cancelled, so the pending read ends with operation_aborted, and timedOut_ tells its handler why.
// The timer holds only a weak pointer and so does not keep the connection alive.
void Connection::armDeadline(std::chrono::milliseconds timeout) {
    timedOut_ = false;
    const auto armed = ++deadlineArmed_;
    deadline_.expires_after(timeout);
    deadline_.async_wait([weak = weak_from_this(), armed](const boost::system::error_code& error) {
        const auto self = weak.lock();
        // A deadline that expired as its read completed must not cut the next one short.
        if (error || !self || self->deadlineArmed_ != armed) return;
        self->timedOut_ = true;
        boost::system::error_code ignored;
        self->stream_.socket().cancel(ignored);
    });
}

// Cancelling cannot recall a timer handler that is already queued, so the number moves on as well:
// a handler armed as 7 finds 8 and returns. timedOut_ is left alone because the read's handler
// tests it after this call.
void Connection::disarmDeadline() {
    ++deadlineArmed_;
    deadline_.cancel();
}

void Connection::readHeader() {
    if (registry_.stopping()) return close();
    phase_ = Phase::header;
    // Clears the time limit left by the last write; reads are limited by deadline_ instead.
    stream_.expires_never();
    // A parser handles one message, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(headerLimit);
    parser_->body_limit(service_.limits().maxUploadBytes + formOverhead);
    endpoint_.reset();
    armDeadline(service_.limits().headerTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                self->onHeader(error);
                            });
}

void Connection::onHeader(const boost::system::error_code& error) {
    disarmDeadline();
    const auto& limits = service_.limits();
    // The header read can already fail with this error, when the declared Content-Length exceeds
    // the body limit.
    if (error == http::error::body_limit) {
        return sendError(uploadTooLarge(limits), After::drainAndClose);
    }
    // This must come before the test for operation_aborted, which is also the error a deadline's
    // cancel produces; otherwise a slow client would be cut off without its 408.
    if (timedOut_) {
        // Not one byte of a request has come, so this is an idle connection and there is nothing
        // to answer.
        if (buffer_.size() == 0 && !parser_->got_some()) return close();
        return sendError(ApiError(408, "The request's headers did not arrive within " + secondsText(limits.headerTimeout)),
                         After::drainAndClose);
    }
    if (error == http::error::end_of_stream || error == net::error::eof || error == net::error::operation_aborted ||
        error == net::error::connection_reset) {
        return close();
    }
    if (error == http::error::header_limit) {
        return sendError(ApiError(431, "The request's headers are larger than " + std::to_string(headerLimit / 1024) + " KiB"),
                         After::drainAndClose);
    }
    if (error) return sendError(ApiError(400, "The request is not valid HTTP/1.1: " + error.message()), After::drainAndClose);

    // These values are copied because the parser is gone by the time a transcription is answered.
    // The clock starts when the header is complete, so the logged time includes receiving the body
    // but not waiting for the request.
    const auto& request = parser_->get();
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    requestLine_ = logged(view(request.method_string()), view(request.target()));
    received_ = std::chrono::steady_clock::now();
    // The refusal waits until the header is read, so that the client gets a 503 with a Retry-After
    // of 1 second instead of a bare disconnect.
    if (overloaded_) {
        return sendError(ApiError(503, "The server has too many open connections; try again"), After::drainAndClose,
                         std::chrono::seconds(1));
    }
    if (registry_.stopping()) return sendError(ApiError(503, "The server is shutting down"), After::drainAndClose);
    try {
        endpoint_ = ApiService::endpointOf(view(request.method_string()), view(request.target()));
    } catch (const ApiError& refusal) {
        return sendError(refusal, After::drainAndClose);
    }
    // The key is checked before the body is read, so a client without it cannot make the server
    // take in an upload.
    if (!service_.authorized(*endpoint_, view(request[http::field::authorization]))) {
        return sendError(ApiError(401, "The request has no valid API key: send it as \"Authorization: Bearer KEY\"",
                                  std::nullopt, "invalid_api_key"),
                         After::drainAndClose);
    }
    // The go-ahead is sent only once route and key have passed, so a client that waits for it does
    // not send a body that would be refused for either. The message is a member because it must
    // outlive the asynchronous write.
    if (beast::iequals(request[http::field::expect], "100-continue")) {
        continue_.emplace(http::status::continue_, version_);
        stream_.expires_after(limits.writeTimeout);
        return http::async_write(stream_, *continue_,
                                 [self = shared_from_this()](const boost::system::error_code& written, std::size_t) {
                                     self->continue_.reset();
                                     if (written) return self->close();
                                     self->readBody();
                                 });
    }
    readBody();
}

void Connection::readBody() {
    phase_ = Phase::body;
    // A 100 Continue may have set a write limit on the stream; it must not cut the body short.
    stream_.expires_never();
    armDeadline(service_.limits().bodyTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->onBody(error);
    });
}

void Connection::onBody(const boost::system::error_code& error) {
    disarmDeadline();
    const auto& limits = service_.limits();
    if (error == http::error::body_limit) {
        return sendError(uploadTooLarge(limits), After::drainAndClose);
    }
    // As for the header, the deadline is tested before the aborted read it causes.
    if (timedOut_) {
        return sendError(ApiError(408, "The request's body did not arrive within " + secondsText(limits.bodyTimeout)), After::drainAndClose);
    }
    // The client left in the middle of the body, so nobody is there to read an answer.
    if (error == http::error::partial_message || error == http::error::end_of_stream || error == net::error::eof ||
        error == net::error::operation_aborted || error == net::error::connection_reset) {
        return close();
    }
    if (error) return sendError(ApiError(400, "The request's body is not valid HTTP/1.1: " + error.message()), After::drainAndClose);
    dispatch();
}

// The body has been read completely by now, so a refusal here can keep the connection: the next
// bytes are a new request. The refusals before this point drain and close instead.
void Connection::dispatch() {
    phase_ = Phase::working;
    try {
        switch (*endpoint_) {
            case ApiService::Endpoint::health:
                return sendJson(200, jsonText(Json{{"status", "ok"}}), After::keepAlive);
            case ApiService::Endpoint::models:
                return sendJson(200, jsonText(service_.modelList()), After::keepAlive);
            case ApiService::Endpoint::transcriptions:
            case ApiService::Endpoint::translations: {
                const auto& request = parser_->get();
                auto admitted = service_.admit(*endpoint_, view(request[http::field::content_type]),
                                               request.body());
                // Frees the parser with the uploaded body before the wait in the queue. It has to
                // follow admit, which reads the content type and the body from it.
                parser_.reset();
                return startTranscription(std::move(admitted));
            }
        }
    } catch (const ApiError& refusal) {
        sendError(refusal, After::keepAlive);
    }
}

void Connection::startTranscription(ApiService::Admitted admitted) {
    // Each transcription gets a fresh stop source, so an earlier hang-up cannot stop it. It is set
    // before the push because a worker may take its token at once.
    cancel_ = std::stop_source();
    // The job shares ownership of the connection and the request, so both last until it has run,
    // even if the client leaves meanwhile.
    auto job = [self = shared_from_this(), admitted = std::make_shared<ApiService::Admitted>(std::move(admitted))] { self->runTranscription(*admitted); };
    // tryPush returns a value only when it refuses the job: the seconds to wait, which go into
    // both the message and the Retry-After header.
    if (const auto retryAfter = service_.queue().tryPush(std::move(job))) {
        const auto& limits = service_.limits();
        return sendError(ApiError(503,
                                  "The server is busy: " + std::to_string(limits.concurrentTranscriptions) +
                             " transcriptions are running and " + std::to_string(limits.queuedTranscriptions) +
                             " waiting; try again in " + std::to_string(retryAfter->count()) + " s"),
                         After::keepAlive, *retryAfter);
    }
    watchForHangUp();
}

// Runs on a queue worker, so it does not write to the socket or change the connection's state
// itself: each outcome is posted to the stream's executor. Posted functions hold the connection
// and their own copy of the data, since the locals here may be gone when they run.
void Connection::runTranscription(const ApiService::Admitted& admitted) {
    const auto& request = admitted.request;
    const auto& specialTokens = admitted.engine->tokenizer()->specialTokens();
    const auto post = [this](auto function) { net::post(stream_.get_executor(), std::move(function)); };
    SegmentsObserver onSegments;
    if (request.stream) {
        // Captures the locals above by reference, so it may be called only while this function
        // runs.
        onSegments = [&, self = shared_from_this()](const std::vector<Sablon::TranscriptionSegment>& segments) {
            for (const auto& segment : Sablon::readableSegments(segments)) {
                const auto id = std::to_string(segment.id);
                auto delta = event({{"type", "transcript.text.delta"}, {"delta", segment.text}, {"segment_id", id}});
                auto whole = segmentJson(segment, specialTokens);
                whole["type"] = "transcript.text.segment";
                whole["id"] = id;
                // Both events of a segment travel in one chunk and carry the same id as text, so a
                // client can match the delta to its segment.
                post([self, text = delta + event(whole)] { self->queueChunk({Chunk::Kind::data, text}); });
            }
        };
    }
    try {
        const auto transcription = service_.transcribe(admitted, onSegments, cancel_.get_token());
        // A stopped transcription may be incomplete and its client is gone, so it is logged and
        // dropped instead of answered.
        if (cancel_.stop_requested()) {
            return post([self = shared_from_this()] {
                self->registry_.log(self->requestLine_ + " stopped after the window being decoded: the client hung up");
                self->close();
            });
        }
        // Without any segments this is the first chunk queued, and queueChunk still puts the
        // response header in front of it.
        if (request.stream) {
            const auto done = event({{"type", "transcript.text.done"}, {"text", readableText(*transcription.result)}});
            return post([self = shared_from_this(), done] {
                self->queueChunk({Chunk::Kind::data, done});
                self->queueChunk({Chunk::Kind::last, {}});
            });
        }
        auto body = responseBody(*transcription.result, request, transcription.audioSeconds, specialTokens);
        post([self = shared_from_this(), body = std::move(body)] {
            Response response(http::status::ok, self->version_);
            response.set(http::field::content_type, body.contentType);
            response.body() = body.text;
            self->send(std::move(response), After::keepAlive);
        });
    } catch (const ApiError& refusal) {
        post([self = shared_from_this(), refusal] { self->fail(refusal); });
    } catch (const std::exception& failure) {
        // ApiError is caught above with its own status; other exceptions become a 500, so that
        // none escapes into the worker.
        post([self = shared_from_this(), refusal = ApiError(500, std::string("The transcription failed: ") + failure.what())] {
            self->fail(refusal);
        });
    }
}

// Whether the stream has begun is known only on the executor, after the chunks posted earlier are
// queued. Until then the refusal can still have its own HTTP status; afterwards the 200 is fixed.
void Connection::fail(const ApiError& refusal) {
    if (!eventsHeader_) return sendError(refusal, After::keepAlive);
    // The stream has begun: the error is its last event.
    queueChunk({Chunk::Kind::data, event({{"type", "error"}, {"error", refusal.body()["error"]}})});
    queueChunk({Chunk::Kind::last, {}});
}

// No read is pending while a worker decodes, so a disconnect would go unnoticed without this wait.
// The peek leaves waiting bytes in the socket for the next readHeader. Once chunks are being
// written the phase is no longer working, and a failed write requests the stop instead.
void Connection::watchForHangUp() {
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& error) {
        if (error || self->phase_ != Phase::working) return;
        char byte = 0;
        const auto peeked = ::recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // Bytes waiting are the next request; nothing at all is the client gone.
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) self->cancel_.request_stop();
    });
}

void Connection::sendError(const ApiError& error, After after, std::optional<std::chrono::seconds> retryAfter) {
    Response response(static_cast<http::status>(error.status()), version_);
    response.set(http::field::content_type, "application/json");
    if (retryAfter) response.set(http::field::retry_after, std::to_string(retryAfter->count()));
    response.body() = jsonText(error.body());
    send(std::move(response), after);
}

void Connection::sendJson(int status, const std::string& body, After after) {
    Response response(static_cast<http::status>(status), version_);
    response.set(http::field::content_type, "application/json");
    response.body() = body;
    send(std::move(response), after);
}

// Only a wish to keep the connection is overruled, by the client's own header, a shutdown or
// overload; drainAndClose passes unchanged, so a refused upload is still drained.
Connection::After Connection::afterResponse(After wanted) const {
    if (wanted == After::keepAlive && (!keepAlive_ || registry_.stopping() || overloaded_)) return After::close;
    return wanted;
}

void Connection::send(Response response, After after) {
    // Settled before the headers are written, so that the Connection header agrees with what
    // afterWrite will do.
    after = afterResponse(after);
    response.set(http::field::server, "sablon");
    response.keep_alive(after == After::keepAlive);
    // Sets the Content-Length from the body, so it must come after the body is filled in.
    response.prepare_payload();
    logAnswer(response.result_int());
    phase_ = Phase::writing;
    // The write refers to the message until it completes, so the message is held in a member and
    // released in afterWrite.
    response_ = std::move(response);
    stream_.expires_after(service_.limits().writeTimeout);
    http::async_write(stream_, *response_, [self = shared_from_this(), after](const boost::system::error_code& error, std::size_t) {
        self->afterWrite(after, error);
    });
}

void Connection::afterWrite(After after, const boost::system::error_code& error) {
    response_.reset();
    if (error) return close();
    switch (after) {
        case After::keepAlive:
            return readHeader();
        case After::drainAndClose:
            return drainAndClose();
        case After::close:
            return close();
    }
}

void Connection::drainAndClose() {
    phase_ = Phase::closing;
    boost::system::error_code ignored;
    // Ends only the sending side: the client sees the end of the answer while its remaining bytes
    // can still be received.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // One deadline for the whole drain, however slowly the bytes come.
    stream_.expires_after(drainTimeout);
    buffer_.consume(buffer_.size());
    drainSome();
}

// Repeats until the client closes, the deadline expires or the total reaches 1048576 bytes; the
// bytes themselves are overwritten by the next read.
void Connection::drainSome() {
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](const boost::system::error_code& error, std::size_t read) {
        self->drained_ += read;
        if (error || self->drained_ >= drainLimit) return self->close();
        self->drainSome();
    });
}

void Connection::logAnswer(int status) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - received_;
    char seconds[32];
    // Without a request line no header was completed, so received_ does not belong to this
    // request: the line shows "-" and 0.000 s.
    std::snprintf(seconds, sizeof seconds, "%.3f s", requestLine_.empty() ? 0.0 : took.count());
    registry_.log((requestLine_.empty() ? std::string("-") : requestLine_) + " " + std::to_string(status) + " " + seconds);
    // Cleared so that a later header that fails to parse is not logged under this request's name.
    requestLine_.clear();
}

// May be called more than once, as socket errors are ignored. Closing the socket aborts pending
// operations, whose handlers then run with an error, and the closing phase makes queueChunk drop
// what a worker still posts.
void Connection::close() {
    phase_ = Phase::closing;
    disarmDeadline();
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

void Connection::queueChunk(Chunk chunk) {
    if (phase_ == Phase::closing) return;
    // The first chunk creates the response header and queues it ahead of itself, so a
    // transcription that fails before any output can still be answered with an error status.
    if (!eventsHeader_) {
        eventsHeader_.emplace(http::status::ok, version_);
        eventsHeader_->set(http::field::server, "sablon");
        eventsHeader_->set(http::field::content_type, "text/event-stream");
        eventsHeader_->set(http::field::cache_control, "no-cache");
        // Whether the connection is kept is fixed here, since the header tells the client; the end
        // of the stream reads it back instead of deciding anew.
        eventsHeader_->keep_alive(afterResponse(After::keepAlive) == After::keepAlive);
        eventsHeader_->chunked(true);
        eventsSerializer_.emplace(*eventsHeader_);
        chunks_.push_back({Chunk::Kind::header, {}});
    }
    chunks_.push_back(std::move(chunk));
    writeNextChunk();
}

// Writes one chunk at a time, as overlapping writes could mix their bytes. Calls made during a
// write return at once, and the handler goes on with whatever has been queued since.
void Connection::writeNextChunk() {
    if (chunkWriting_ || chunks_.empty()) return;
    chunkWriting_ = true;
    phase_ = Phase::writing;
    stream_.expires_after(service_.limits().writeTimeout);
    // The chunk leaves the list only here, because the write refers to its text until it is done;
    // its kind is read before it is removed.
    const auto written = [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        self->chunkWriting_ = false;
        const bool last = self->chunks_.front().kind == Chunk::Kind::last;
        self->chunks_.pop_front();
        if (error) {
            // The client can no longer be reached, so the worker is asked to stop decoding.
            self->cancel_.request_stop();
            return self->close();
        }
        if (!last) return self->writeNextChunk();
        self->logAnswer(200);
        const bool keep = self->eventsHeader_->keep_alive();
        // The serializer refers to the header, so it goes first. With both empty, the next request
        // on this connection starts a new stream.
        self->eventsSerializer_.reset();
        self->eventsHeader_.reset();
        self->afterWrite(keep ? After::keepAlive : After::close, error);
    };
    auto& chunk = chunks_.front();
    switch (chunk.kind) {
        case Chunk::Kind::header:
            return http::async_write_header(stream_, *eventsSerializer_, written);
        case Chunk::Kind::data:
            return net::async_write(stream_, http::make_chunk(net::buffer(chunk.text)), written);
        // The empty closing chunk tells the client that the body is complete, which lets the
        // connection carry another request.
        case Chunk::Kind::last:
            return net::async_write(stream_, http::make_chunk_last(), written);
    }
}

}  // namespace tools::serve
