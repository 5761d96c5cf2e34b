/*
 * Turns a failed hub response into a HubError whose message a user can read. checkAnswer lets 2xx
 * through; otherwise it takes the hub's own words from hubMessage, picks the error case from the
 * status and, for a 401 or 403 that asks for a token, adds advice that depends on whether one was
 * sent. The helpers shorten and clean the text before it enters a message. Nothing is kept between
 * calls.
 */
#include "Platform/Hub/HubAnswer.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cctype>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {
namespace {

constexpr std::size_t messageLimit = 300;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Control characters become blanks so that the message stays on one line. The unsigned char
// matters: where char is signed, the bytes of non-ASCII text would compare below 0x20 and be
// blanked too. A text of 301 bytes is cut to 300 and gains "...", 303 in all.
std::string printable(std::string text) {
    std::replace_if(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
    if (text.size() > messageLimit) text = text.substr(0, messageLimit) + "...";
    return text;
}

// Empty when the body is not JSON or has no string under "error". The text is copied out because
// the view points into memory the parser owns.
std::string jsonError(const std::string& body) {
    try {
        simdjson::dom::parser parser;
        std::string_view error;
        if (parser.parse(simdjson::padded_string(body))["error"].get(error) == simdjson::SUCCESS) return std::string(error);
    } catch (const simdjson::simdjson_error&) {
    }
    return {};
}

// A gated repository, or an answer that says a token is wanted.
bool asksForToken(const HttpResponse& response, const std::string& said) {
    if (response.header("x-error-code") == "GatedRepo") return true;
    const auto lower = lowerCase(said);
    return lower.find("token") != std::string::npos || lower.find("gated") != std::string::npos ||
           lower.find("authenticat") != std::string::npos;
}

}  // namespace

std::string hubMessage(const HttpResponse& response) {
    if (const auto header = response.header("x-error-message"); header && !header->empty()) return printable(*header);
    if (auto error = jsonError(response.body); !error.empty()) return printable(std::move(error));
    // Without a line break find gives npos, and substr then takes the whole body.
    const auto firstLine = response.body.substr(0, response.body.find('\n'));
    if (firstLine.find('<') != std::string::npos) return {};  // an HTML page says nothing we can show
    return printable(firstLine);
}

void checkAnswer(const HttpResponse& response, const RequestSubject& subject) {
    // A redirect counts as a failure here, so a caller that accepts 3xx has to test the status
    // first, as HubApi::describeByHead does.
    if (response.status >= 200 && response.status < 300) return;
    const auto said = hubMessage(response);
    const auto status = std::to_string(response.status);
    const auto saying = " (" + status + (said.empty() ? "" : ": " + said) + ")";
    std::string message;
    auto errorCase = HubError::Case::httpStatus;
    switch (response.status) {
        case 401:
            errorCase = HubError::Case::unauthorized;
            message = "The hub at " + subject.endpoint + " does not let this client read " + subject.what + saying;
            break;
        case 403:
            errorCase = HubError::Case::forbidden;
            message = "The hub at " + subject.endpoint + " refuses " + subject.what + saying;
            break;
        case 404:
            errorCase = HubError::Case::notFound;
            message = "The hub at " + subject.endpoint + " has no " + subject.what + saying;
            break;
        default:
            message = "The hub at " + subject.endpoint + " answered " + status + " for " + subject.what +
                      (said.empty() ? "" : ": " + said);
    }
    if ((response.status == 401 || response.status == 403) && asksForToken(response, said)) {
        message += subject.tokenSent ? ". The access token given does not grant access to it."
                                     : ". It needs an access token: set HF_TOKEN to one that can read it.";
    }
    throw HubError(errorCase, message);
}

}  // namespace Platform::Hub
