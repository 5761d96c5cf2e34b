#include "TestHubServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

void sendAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const auto written = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) return;
        sent += static_cast<std::size_t>(written);
    }
}

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(index + 1, 2), nullptr, 16));
            index += 2;
        } else {
            decoded += text[index];
        }
    }
    return decoded;
}

std::string jsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

std::string statusOnly(int status, const std::string& reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

TestHubServer::TestHubServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test hub server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TestHubServer::~TestHubServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string TestHubServer::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestHubServer::addFile(const std::string& repo, const std::string& name, std::string content,
                            std::optional<std::size_t> breakAfter) {
    const std::lock_guard lock(mutex_);
    files_[repo][name] = File{std::move(content), breakAfter};
    listedNames_[repo].push_back(name);
}

void TestHubServer::addListedName(const std::string& repo, const std::string& name) {
    const std::lock_guard lock(mutex_);
    listedNames_[repo].push_back(name);
}

void TestHubServer::refuseRepository(const std::string& repo, int status, const std::string& body) {
    const std::lock_guard lock(mutex_);
    refusals_[repo] = {status, body};
}

std::vector<TestHubServer::Request> TestHubServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void TestHubServer::serve() {
    while (!stopping_) {
        pollfd descriptor{listener_, POLLIN, 0};
        if (::poll(&descriptor, 1, 20) <= 0) continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        handle(connection);
        ::close(connection);
    }
}

void TestHubServer::handle(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto received = ::recv(connection, buffer, sizeof(buffer), 0);
        if (received <= 0) return;
        head.append(buffer, static_cast<std::size_t>(received));
    }
    std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
    Request request;
    std::string line;
    std::getline(lines, line);
    std::istringstream(line) >> request.method >> request.path;
    while (std::getline(lines, line)) {
        if (line.rfind("Authorization:", 0) == 0) request.authorization = line.substr(15, line.find('\r') - 15);
    }
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    sendAll(connection, respond(request, connection));
}

std::string TestHubServer::respond(const Request& request, int connection) {
    const std::lock_guard lock(mutex_);
    for (const auto& [repo, refusal] : refusals_) {
        if (request.path.find("/" + repo + "/") == std::string::npos) continue;
        return "HTTP/1.1 " + std::to_string(refusal.first) + " Refused\r\nContent-Length: " +
               std::to_string(refusal.second.size()) + "\r\nConnection: close\r\n\r\n" + refusal.second;
    }
    const std::string listingPrefix = "/api/models/";
    if (request.path.rfind(listingPrefix, 0) == 0) {
        const auto revision = request.path.find("/revision/");
        const auto repo = request.path.substr(listingPrefix.size(), revision - listingPrefix.size());
        if (revision == std::string::npos || !listedNames_.count(repo)) return statusOnly(404, "Not Found");
        std::ostringstream body;
        body << "{\"id\":" << jsonQuoted(repo) << ",\"sha\":\"0123abcd\",\"siblings\":[";
        const char* separator = "";
        for (const auto& name : listedNames_[repo]) {
            body << separator << "{\"rfilename\":" << jsonQuoted(name) << "}";
            separator = ",";
        }
        body << "]}";
        std::ostringstream response;
        response << "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " << body.str().size()
                 << "\r\nConnection: close\r\n\r\n" << body.str();
        return response.str();
    }
    const auto resolve = request.path.find("/resolve/");
    if (resolve == std::string::npos) return statusOnly(404, "Not Found");
    const auto repo = request.path.substr(1, resolve - 1);
    const auto afterRevision = request.path.find('/', resolve + 9);
    const auto name = percentDecoded(request.path.substr(afterRevision + 1));
    const auto repoFiles = files_.find(repo);
    if (repoFiles == files_.end() || !repoFiles->second.count(name)) return statusOnly(404, "Not Found");
    const auto& file = repoFiles->second.at(name);
    std::ostringstream head;
    head << "HTTP/1.1 200 OK\r\nContent-Length: " << file.content.size() << "\r\nETag: \""
         << std::hash<std::string>{}(file.content) << "\"\r\nConnection: close\r\n\r\n";
    if (request.method == "HEAD") return head.str();
    if (file.breakAfter) {
        sendAll(connection, head.str() + file.content.substr(0, *file.breakAfter));
        return {};
    }
    return head.str() + file.content;
}
