/*
 * Runs blocking HTTP requests through libcurl, each on a handle of its own. The public methods
 * differ in the Transfer they prepare and in the headOnly flag; perform sets the options, and curl
 * calls receiveHeader and receiveBody with that Transfer while the request runs. Transport and
 * sink failures become HubError, whereas an HTTP error status comes back as an ordinary response
 * for the caller to judge.
 */
#include "Platform/Hub/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlHandle makeHandle() {
    static std::once_flag initialised;
    // Global initialisation has to precede the first handle and run once, even when several
    // threads make their first request together.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw HubError(HubError::Case::network, "Cannot start an HTTP transfer");
    return handle;
}

// State shared by perform and the curl callbacks. Without a sink the body gathers in the response;
// with one it goes to the stream. Both pointers are borrowed from the caller.
struct Transfer {
    HttpResponse response;
    std::ostream* sink = nullptr;
    const std::function<void(std::size_t)>* onBytes = nullptr;
    bool sinkFailed = false;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto length = size * count;
    if (!transfer.sink) {
        transfer.response.body.append(data, length);
        return length;
    }
    transfer.sink->write(data, static_cast<std::streamsize>(length));
    if (!*transfer.sink) {
        // Curl itself reports just a write error, so this flag lets perform name the file system
        // as the cause.
        transfer.sinkFailed = true;
        return 0;  // aborts the transfer
    }
    if (transfer.onBytes && *transfer.onBytes) (*transfer.onBytes)(length);
    return length;
}

std::string trimmed(std::string text) {
    // The unsigned char parameter matters: std::isspace is undefined for negative char values.
    const auto isSpace = [](unsigned char character) { return std::isspace(character); };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
    return text;
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& headers = static_cast<Transfer*>(context)->response.headers;
    const std::string line(data, size * count);
    // A new status line starts the headers of the next response in a redirect chain.
    if (line.starts_with("HTTP/")) headers.clear();
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[name] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

HttpResponse perform(const std::string& url, const std::optional<std::string>& token, bool headOnly, Transfer& transfer) {
    const auto handle = makeHandle();
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps a redirect from leading curl to another scheme, such as file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, headOnly ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, headOnly ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls below 1 byte/s for a minute is given up.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Stops curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "orvane-hub/1");
    if (token) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        // Curl's own bearer option, unlike a hand-written header, is tied to the host of the first
        // request.
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, token->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    // Tested before the curl result, because a failed sink also makes curl return an error and
    // would otherwise be reported as a network failure.
    if (transfer.sinkFailed) throw HubError(HubError::Case::fileSystem, "Cannot write the download of " + url);
    if (result != CURLE_OK) {
        const auto errorCase = result == CURLE_PARTIAL_FILE ? HubError::Case::incompleteDownload : HubError::Case::network;
        throw HubError(errorCase, "Request for " + url + " failed: " + curl_easy_strerror(result));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    // The lookup is exact, so a name containing capitals finds nothing.
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

HttpClient::HttpClient(std::optional<std::string> token) : token_(std::move(token)) {}

HttpResponse HttpClient::get(const std::string& url) const {
    Transfer transfer;
    return perform(url, token_, false, transfer);
}

HttpResponse HttpClient::head(const std::string& url) const {
    Transfer transfer;
    return perform(url, token_, true, transfer);
}

HttpResponse HttpClient::download(const std::string& url, std::ostream& sink,
                                  const std::function<void(std::size_t)>& onBytes) const {
    Transfer transfer;
    // Pointers to the caller's arguments suffice, as perform returns only when the transfer is
    // over.
    transfer.sink = &sink;
    transfer.onBytes = &onBytes;
    return perform(url, token_, false, transfer);
}

}  // namespace Platform::Hub
