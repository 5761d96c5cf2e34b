/*
 * Runs a small HTTP server on the loopback interface, so that tests can see what a client asks for
 * and when it lets go. The accepting thread gives each connection a thread of its own, which reads
 * the request head, sends the reply for its path and records that path. The test thread waits for
 * these records. Both lists of paths are shared between the threads and guarded by mutex_, and
 * changed_ announces additions.
 */
#include "LocalHttpServer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarrow::testing {

namespace {

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        default: return "Not Found";
    }
}

std::string serialised(const HttpResponse& response) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    // An unfinished response announces one byte more than it sends: a 10-byte body goes out with
    // Content-Length 11, so the client keeps waiting for the last byte.
    const std::size_t announced = response.body.size() + (response.neverEnds ? 1 : 0);
    text += "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    return text + response.body;
}

// True when the client closed the connection, false when the server stopped first.
bool waitForClientToHangUp(int connection, std::stop_token stop) {
    char buffer[1024];
    while (!stop.stop_requested()) {
        pollfd ready{connection, POLLIN, 0};
        // Anything the client still sends is read and dropped. A result of 0 means it closed the
        // connection, and an error such as a reset counts as hanging up too. The 50 ms limit lets
        // the loop notice a stop request.
        if (poll(&ready, 1, 50) == 1 && recv(connection, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

// The path of "GET /path HTTP/1.1", or empty when the head is not a request line.
std::string requestPath(const std::string& head) {
    const auto start = head.find(' ');
    const auto end = head.find(' ', start + 1);
    // Without a space, start is npos and start + 1 wraps to 0, so the second search is still valid
    // and the head is rejected here.
    if (start == std::string::npos || end == std::string::npos) return {};
    return head.substr(start + 1, end - start - 1);
}

std::string readHead(int connection) {
    std::string head;
    char buffer[1024];
    // Ends at the blank line after the head, at 64 KiB, after 5 seconds of silence or when the
    // client closes; whatever has arrived by then is returned.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1) break;
        const ssize_t count = recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
}

int boundLoopbackSocket(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, which makes the kernel choose a free one; getsockname then
    // reads the choice back.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not bind a loopback socket");
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::map<std::string, HttpResponse> routes) : routes_(std::move(routes)) {
    listener_ = boundLoopbackSocket(port_);
    if (listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

LocalHttpServer::~LocalHttpServer() {
    thread_.request_stop();
    // serve polls the listener until it ends, so the descriptor is closed after the join; its
    // number could otherwise be reused under the running thread.
    thread_.join();
    close(listener_);
}

std::string LocalHttpServer::url(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
}

bool LocalHttpServer::waitForRequest(const std::string& path, std::chrono::milliseconds timeout) {
    return waitFor(requestedPaths_, path, timeout);
}

bool LocalHttpServer::waitForHangUp(const std::string& path, std::chrono::milliseconds timeout) {
    return waitFor(hungUpPaths_, path, timeout);
}

bool LocalHttpServer::waitFor(const std::vector<std::string>& paths, const std::string& path,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return std::find(paths.begin(), paths.end(), path) != paths.end(); });
}

void LocalHttpServer::record(std::vector<std::string>& paths, const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        paths.push_back(path);
    }
    changed_.notify_all();
}

void LocalHttpServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, 50) != 1) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        connections_.emplace_back([this, connection](std::stop_token stopConnection) {
            answer(connection, stopConnection);
            close(connection);
        });
    }
    // Destroying a jthread requests its stop and joins it, so no connection thread is left to
    // touch the members afterwards.
    connections_.clear();
}

void LocalHttpServer::answer(int connection, std::stop_token stop) {
    const std::string path = requestPath(readHead(connection));
    if (path.empty()) return;
    const auto route = routes_.find(path);
    const HttpResponse response = route != routes_.end() ? route->second : HttpResponse{404, {}, {}};
    const std::string reply = serialised(response);
    send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    // Recorded after the send, so a test woken by waitForRequest knows that the reply was already
    // handed to the socket.
    record(requestedPaths_, path);
    if (response.neverEnds && waitForClientToHangUp(connection, stop)) record(hungUpPaths_, path);
}

int refusingPort() {
    int port = 0;
    close(boundLoopbackSocket(port));
    return port;
}

}  // namespace tarrow::testing
