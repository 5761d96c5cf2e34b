#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarrow::testing {

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sends the body, announces more and keeps the connection open until the client hangs up or
    // the server ends: a page that never finishes loading.
    bool neverEnds = false;
};

// Serves fixed responses by path on 127.0.0.1 at a free port, each connection on a thread of
// its own (a browser may open connections it sends nothing on); unknown paths get 404.
class LocalHttpServer {
public:
    explicit LocalHttpServer(std::map<std::string, HttpResponse> routes);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // The address of `path` through `host`, which must lead to 127.0.0.1.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    // True once a request for `path` has been answered.
    bool waitForRequest(const std::string& path, std::chrono::milliseconds timeout);
    // True once the client has closed the connection of a never-ending response for `path`.
    bool waitForHangUp(const std::string& path, std::chrono::milliseconds timeout);

private:
    void serve(std::stop_token stop);
    void answer(int connection, std::stop_token stop);
    void record(std::vector<std::string>& paths, const std::string& path);
    bool waitFor(const std::vector<std::string>& paths, const std::string& path, std::chrono::milliseconds timeout);

    std::map<std::string, HttpResponse> routes_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requestedPaths_;
    std::vector<std::string> hungUpPaths_;
    std::vector<std::jthread> connections_;  // only the accepting thread touches it
    std::jthread thread_;
};

// A port on 127.0.0.1 where nothing listens, so connections are refused.
int refusingPort();

}  // namespace tarrow::testing
