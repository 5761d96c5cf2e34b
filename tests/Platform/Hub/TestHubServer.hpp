#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A small hub on 127.0.0.1 for tests: answers file listings and file requests of the repositories
// it is given, one connection at a time.
class TestHubServer {
public:
    struct File {
        std::string content;
        std::optional<std::size_t> breakAfter;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
    };

    TestHubServer();
    ~TestHubServer();
    TestHubServer(const TestHubServer&) = delete;
    TestHubServer& operator=(const TestHubServer&) = delete;

    std::string endpoint() const;
    // `breakAfter`: announce the whole size but close the connection after this many bytes.
    void addFile(const std::string& repo, const std::string& name, std::string content,
                 std::optional<std::size_t> breakAfter = std::nullopt);
    // A name that appears in the listing without being served.
    void addListedName(const std::string& repo, const std::string& name);
    // Every request for the repository is answered with this status and body.
    void refuseRepository(const std::string& repo, int status, const std::string& body);
    std::vector<Request> requests() const;

private:
    void serve();
    void handle(int connection);
    std::string respond(const Request& request, int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, File>> files_;
    std::map<std::string, std::vector<std::string>> listedNames_;
    std::map<std::string, std::pair<int, std::string>> refusals_;
    std::vector<Request> requests_;
    std::thread thread_;
};
