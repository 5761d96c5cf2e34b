#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace Platform::Hub {

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case; the last response of a redirect chain
    std::string body;

    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

// Plain HTTP(S) over libcurl. The bearer token goes only to the host of the request URL, never
// across redirects to other hosts.
class HttpClient {
public:
    explicit HttpClient(std::optional<std::string> token);

    HttpResponse get(const std::string& url) const;
    // Headers only, redirects not followed (the hub announces file facts on the first answer).
    HttpResponse head(const std::string& url) const;
    // Streams the body into `sink`, calling `onBytes` with each chunk's size. The body of the
    // returned response stays empty. Throws HubError when the transfer breaks off or `sink` fails.
    HttpResponse download(const std::string& url, std::ostream& sink, const std::function<void(std::size_t)>& onBytes) const;

private:
    std::optional<std::string> token_;
};

}  // namespace Platform::Hub
