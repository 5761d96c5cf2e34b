/*
 * Performs HTTP requests with libcurl, one fresh handle for each. The public methods differ in the
 * Kind they pass to perform, which sets the options, runs the transfer and turns curl failures
 * into HubError. While it runs, curl calls receiveHeader and receiveBody, which share a Transfer
 * with perform; a download's successful body goes to the caller's sink, other bodies are collected
 * in the response. An HTTP error status is not a failure here: it is returned for the caller to
 * judge.
 */
#include "Platform/Hub/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// An error answer's body is only read for its message.
constexpr std::size_t errorBodyLimit = 64 * 1024;

CurlHandle makeHandle() {
    static std::once_flag initialised;
    // curl's global setup must happen once and before the first handle; call_once also holds back
    // other threads until it is done.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw HubError(HubError::Case::network, "Cannot start an HTTP transfer");
    return handle;
}

// What the callbacks share with perform through curl's untyped context pointer. It must stay at
// its address until the transfer ends, so the callers keep it on their stack.
struct Transfer {
    CURL* curl = nullptr;
    HttpResponse response;
    const HttpClient::BodySink* sink = nullptr;
    std::exception_ptr sinkFailure;
};

// Returning anything but the length received makes curl abort, so the full length is returned even
// when part of an error body is dropped.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!transfer.sink || status < 200 || status >= 300) {
        // The inner min keeps the unsigned subtraction from wrapping. With 60000 bytes collected,
        // 5536 of the 65536 are left, and a chunk of 16384 is cut to that.
        const auto room = errorBodyLimit - std::min(errorBodyLimit, transfer.response.body.size());
        if (transfer.sink) transfer.response.body.append(data, std::min(room, length));
        else transfer.response.body.append(data, length);
        return length;
    }
    try {
        (*transfer.sink)(std::string_view(data, length), status);
        return length;
    } catch (...) {
        // An exception must not unwind through curl's C code, so it is kept here and thrown again
        // by perform.
        transfer.sinkFailure = std::current_exception();
        return 0;  // aborts the transfer
    }
}

std::string trimmed(std::string text) {
    const auto isSpace = [](unsigned char character) { return std::isspace(character); };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
    return text;
}

// curl passes one header line at a time. Names are stored in lower case for HttpResponse::header,
// and a name that repeats keeps its last value.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& headers = static_cast<Transfer*>(context)->response.headers;
    const std::string line(data, size * count);
    // A new status line starts the headers of the next response in a redirect chain.
    if (line.starts_with("HTTP/")) headers.clear();
    // Split at the first colon, so a URL in the value stays whole; trimming also removes the
    // line's CR and LF. Lines without a colon, such as the blank one at the end, are passed over.
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[name] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

enum class Kind { get, head, download };

HttpResponse perform(const std::string& url, const HttpOptions& options, Kind kind, std::int64_t offset,
                     Transfer& transfer) {
    const auto handle = makeHandle();
    CURL* curl = handle.get();
    transfer.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A HEAD request stops at a redirect, so the caller gets the headers of the first answer and
    // not those of the redirect's target.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, kind == Kind::head ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, kind == Kind::head ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    if (kind == Kind::download) {
        // A transfer that stalls below 1 byte/s for the stall time is given up; its bytes so far stay.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
    } else {
        // Limits the whole request, which suits short answers; a large download may take any time
        // as long as bytes keep coming.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.metadataTimeout.count()));
    }
    // A plain Range header: unlike curl's resume, it leaves a 200 answer (the whole file) to the caller.
    const auto range = std::to_string(offset) + "-";
    // An offset of 1000 gives "1000-", everything from byte 1000 on. At zero no range is sent and
    // a plain 200 is the expected answer.
    if (offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "orvane-hub/2");
    if (options.caBundle) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caBundle->c_str());
    if (options.token) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BEARER));
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, options.token->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Stays empty when curl has no details to give; the general text for the code is used then.
    char details[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);

    const CURLcode result = curl_easy_perform(curl);
    // Comes before the result test: curl reports the abort as a mere write error, which would hide
    // the sink's own exception behind a network error.
    if (transfer.sinkFailure) std::rethrow_exception(transfer.sinkFailure);
    if (result != CURLE_OK) {
        // The connection closed before the announced length had arrived; this gets its own case,
        // apart from the other curl errors.
        const auto errorCase = result == CURLE_PARTIAL_FILE ? HubError::Case::incompleteDownload : HubError::Case::network;
        throw HubError(errorCase, *details ? details : curl_easy_strerror(result));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace

// Finds lower-case names only, as receiveHeader stores them.
std::optional<std::string> HttpResponse::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

HttpResponse HttpClient::get(const std::string& url) const {
    Transfer transfer;
    return perform(url, options_, Kind::get, 0, transfer);
}

HttpResponse HttpClient::head(const std::string& url) const {
    Transfer transfer;
    return perform(url, options_, Kind::head, 0, transfer);
}

// Only the sink's address is kept, which is enough because perform returns after the last
// callback.
HttpResponse HttpClient::download(const std::string& url, std::int64_t offset, const BodySink& sink) const {
    Transfer transfer;
    transfer.sink = &sink;
    return perform(url, options_, Kind::download, offset, transfer);
}

}  // namespace Platform::Hub
