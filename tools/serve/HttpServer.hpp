#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tools/serve/ApiService.hpp"
#include "tools/serve/ServerSettings.hpp"

namespace tools::serve {

class Connection;

// The connections of one server, so that stopping can close the idle ones.
class ConnectionRegistry {
public:
    using Entry = std::list<std::weak_ptr<Connection>>::iterator;
    using Log = std::function<void(const std::string&)>;

    explicit ConnectionRegistry(Log log) : log_(std::move(log)) {}

    Entry add(const std::shared_ptr<Connection>& connection);
    void remove(Entry entry);
    std::size_t size() const;
    // Stopped: requests that arrive from now on are refused.
    bool stopping() const { return stopping_; }
    void stop();
    void log(const std::string& line) const { log_(line); }

private:
    Log log_;
    mutable std::mutex mutex_;
    std::list<std::weak_ptr<Connection>> connections_;
    std::atomic<bool> stopping_{false};
};

// Serves the API over HTTP/1.1 with Boost.Beast: connections are handled asynchronously on a few
// threads, so a thousand idle or slow ones cost memory but hold no thread; transcriptions run on
// the service's queue.
class HttpServer {
public:
    using Log = ConnectionRegistry::Log;

    // Binds the address and port, before any model is loaded; throws boost::system::system_error when
    // it cannot. `log` takes one line per request answered, and the server's own troubles.
    HttpServer(const ServerSettings& settings, Log log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The port bound (the chosen one when the settings asked for 0).
    std::uint16_t port() const { return port_; }
    // Serves the service until stop() and the requests in flight have been answered.
    void run(ApiService& service, unsigned threads = 2);
    // Takes no more connections or requests; idle connections are closed, requests being received
    // or transcribed are finished. Safe from any thread, once or more.
    void stop();

private:
    void accept();
    void onAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

    ApiService* service_ = nullptr;
    boost::asio::io_context context_;
    // On a strand of its own, which stop() posts to as well.
    boost::asio::ip::tcp::acceptor acceptor_;
    // Waits before accepting again when the process is out of descriptors.
    boost::asio::steady_timer acceptPause_;
    std::uint16_t port_ = 0;
    ConnectionRegistry registry_;
};

}  // namespace tools::serve
