#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Hub {

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case; the last response of a redirect chain
    std::string body;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

struct HttpOptions {
    std::optional<std::string> token;
    std::optional<std::filesystem::path> caBundle;  // absent: the system's certificates
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::seconds metadataTimeout{10};  // whole request, for get and head
    std::chrono::seconds stallTimeout{10};     // longest pause of a download's bytes
};

// Plain HTTP(S) over libcurl. The bearer token goes only to the host of the request URL, never
// across redirects to other hosts. A request that gets no answer, or whose transfer breaks off,
// throws HubError (network or incompleteDownload) whose message is libcurl's account of it.
class HttpClient {
public:
    // Receives a successful answer's body piece by piece, with the answer's status (200 or 206).
    using BodySink = std::function<void(std::string_view chunk, long status)>;

    explicit HttpClient(HttpOptions options);

    bool sendsToken() const { return options_.token.has_value(); }

    HttpResponse get(const std::string& url) const;
    // Headers only, redirects not followed (the hub announces file facts on the first answer).
    HttpResponse head(const std::string& url) const;
    // Streams a successful answer's body into `sink`, asking for the bytes from `offset` on when it
    // is not 0; the body of an error answer is kept in the returned response instead. Passes on what
    // `sink` throws.
    HttpResponse download(const std::string& url, std::int64_t offset, const BodySink& sink) const;

private:
    HttpOptions options_;
};

}  // namespace Platform::Hub
