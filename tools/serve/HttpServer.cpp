/*
 * Accepts TCP connections for the API and keeps the list that stopping walks through. The
 * constructor already binds and listens, so run() only posts the first accept() and lends its
 * threads to the context. Each accepted socket gets its own strand and goes to Connection::open,
 * after which onAccept asks for the next one. Accepting, pausing and closing share the acceptor's
 * strand and so need no lock; the registry is used from several threads and has a mutex.
 */
#include "tools/serve/HttpServer.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "tools/serve/Connection.hpp"

namespace tools::serve {

namespace net = boost::asio;
using tcp = net::ip::tcp;

ConnectionRegistry::Entry ConnectionRegistry::add(const std::shared_ptr<Connection>& connection) {
    const std::lock_guard lock(mutex_);
    // List iterators stay valid while other entries come and go, so the returned entry can be kept
    // until its one remove().
    return connections_.insert(connections_.end(), connection);
}

void ConnectionRegistry::remove(Entry entry) {
    const std::lock_guard lock(mutex_);
    connections_.erase(entry);
}

std::size_t ConnectionRegistry::size() const {
    const std::lock_guard lock(mutex_);
    return connections_.size();
}

void ConnectionRegistry::stop() {
    // Set before the list is copied: a connection added too late for the copy can already see
    // stopping().
    stopping_ = true;
    // Declared outside the locked block, because releasing the last pointer destroys a Connection,
    // and a remove() from there would need the mutex.
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& each : connections_) {
            if (auto connection = each.lock()) open.push_back(std::move(connection));
        }
    }
    for (const auto& connection : open) connection->closeIfIdle();
}

HttpServer::HttpServer(const ServerSettings& settings, Log log)
    : acceptor_(net::make_strand(context_)), acceptPause_(acceptor_.get_executor()), registry_(std::move(log)) {
    const tcp::endpoint endpoint(net::ip::make_address(settings.address), settings.port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
}

HttpServer::~HttpServer() = default;

void HttpServer::run(ApiService& service, unsigned threads) {
    service_ = &service;
    net::post(acceptor_.get_executor(), [this] { accept(); });
    std::vector<std::jthread> others;
    for (unsigned index = 1; index < threads; ++index) others.emplace_back([this] { context_.run(); });
    // The calling thread serves too: threads = 2 starts one extra, and 0 or 1 none. The extra ones
    // are joined on return.
    context_.run();
}

void HttpServer::stop() {
    net::post(acceptor_.get_executor(), [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptPause_.cancel();
        registry_.stop();
    });
}

void HttpServer::accept() {
    acceptor_.async_accept(net::make_strand(context_), [this](const boost::system::error_code& error, tcp::socket socket) {
        onAccept(error, std::move(socket));
    });
}

void HttpServer::onAccept(const boost::system::error_code& error, tcp::socket socket) {
    // After stop() the pending accept completes with an error and ends here; accepting again would
    // keep the context from running out of work.
    if (!acceptor_.is_open()) return;
    if (error == net::error::no_descriptors) {
        // Out of file descriptors: connections wait in the backlog until some close.
        registry_.log("out of file descriptors; waiting for connections to close");
        acceptPause_.expires_after(std::chrono::milliseconds(100));
        acceptPause_.async_wait([this](const boost::system::error_code& waited) {
            if (!waited) accept();
        });
        return;
    }
    if (!error) {
        // Counted before this socket is added: with a limit of 100, one arriving while 100 are
        // registered is overloaded.
        const bool overloaded = registry_.size() >= service_->limits().maxConnections;
        Connection::open(std::move(socket), *service_, registry_, overloaded);
    }
    accept();
}

}  // namespace tools::serve
