#include "tarrow/CommandLine.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <glib.h>

#include "tarrow/UrlScheme.hpp"

namespace tarrow {

namespace {

constexpr double longestLoadTimeoutSeconds = 24 * 60 * 60;
// A page's process takes about 220 MB for a page with a password field alone.
constexpr unsigned smallestPageMemoryMiB = 256;

constexpr std::array<std::string_view, 13> browserSchemes = {
    "http", "https", "ws", "wss", "ftp", "file", "data", "javascript", "about", "blob", "filesystem", "view-source",
    "resource"};

// Reads seconds, fractions included, and gives whole milliseconds: "2.5" becomes 2500.
std::chrono::milliseconds parseLoadTimeout(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Comparing the end pointer refuses trailing text such as "60s". The negated comparison also
    // refuses NaN, which from_chars can parse and which would pass a plain "seconds <= 0" test;
    // infinity fails the upper limit.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0) ||
        seconds > longestLoadTimeoutSeconds)
        throw UsageError("tarrow: --load-timeout takes a number of seconds above 0 and at most 86400");
    // Rounding could turn a tiny positive value into zero, so 0.0001 seconds, rounded from 0.1 ms
    // to 0, is raised to 1 ms.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

unsigned parsePageMemory(std::string_view text) {
    unsigned mebibytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mebibytes);
    if (error != std::errc() || end != text.data() + text.size() || mebibytes < smallestPageMemoryMiB)
        throw UsageError("tarrow: --page-memory takes a whole number of MiB, at least 256");
    return mebibytes;
}

// The value of option `name` at `index`, as "--name value" or "--name=value"; moves `index` past
// it. Nothing when the argument is not that option; `needs` says what its value is, for the error
// when there is none.
std::optional<std::string_view> optionValue(std::string_view name, const std::vector<std::string>& arguments,
                                            std::size_t& index, std::string_view needs) {
    const std::string_view argument = arguments[index];
    if (argument == name) {
        if (++index == arguments.size())
            throw UsageError("tarrow: " + std::string(name) + " needs " + std::string(needs));
        return arguments[index];
    }
    if (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=')
        return argument.substr(name.size() + 1);
    return std::nullopt;
}

// The browser's own schemes and those whose addresses a page can make itself: a page could reach
// one without any sign-in, and the window would end at the first page it shows.
bool belongsToTheBrowser(std::string_view scheme) {
    // Letter case does not matter, so "HTTPS" is refused like "https".
    return std::any_of(browserSchemes.begin(), browserSchemes.end(),
                       [&](std::string_view own) { return UrlScheme::same(scheme, own); });
}

SignInRequest signInRequest(const std::vector<std::string>& positional, SignInRequest request) {
    if (positional.size() != 2)
        throw UsageError("tarrow: expected a URL and a callback scheme, got " + std::to_string(positional.size()) +
                         (positional.size() == 1 ? " argument" : " arguments"));
    request.url = positional[0];
    request.callbackScheme = positional[1];
    // The URL itself is not repeated: it may carry the application's state.
    if (!g_uri_is_valid(request.url.c_str(), G_URI_FLAGS_NONE, nullptr))
        throw UsageError("tarrow: the first argument is not a URL");
    // A malformed scheme could never match a navigation, so the session would never end.
    if (!UrlScheme::isValid(request.callbackScheme))
        throw UsageError("tarrow: the callback scheme is not a URL scheme (a letter, then letters, digits, "
                         "\"+\", \"-\" or \".\"; no \"://\")");
    if (belongsToTheBrowser(request.callbackScheme))
        throw UsageError("tarrow: the callback scheme \"" + request.callbackScheme +
                         "\" is the browser's own; give the application's scheme");
    return request;
}

}  // namespace

Invocation parseCommandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> positional;
    SignInRequest request;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help" || argument == "-h") return HelpRequested{};
        if (argument == "--version") return VersionRequested{};
        if (const auto seconds = optionValue("--load-timeout", arguments, index, "a number of seconds"))
            request.loadTimeout = parseLoadTimeout(*seconds);
        else if (const auto mebibytes = optionValue("--page-memory", arguments, index, "a number of MiB"))
            request.pageMemoryMiB = parsePageMemory(*mebibytes);
        else if (argument.starts_with("-"))
            throw UsageError("tarrow: unknown option " + std::string(argument));
        else
            positional.emplace_back(argument);
    }
    return signInRequest(positional, std::move(request));
}

std::string helpText() {
    return std::string(usageMessage) + "\n" +
           "       tarrow --help | --version\n"
           "\n"
           "Opens <url> (an http or https address) in a sign-in window and waits until the page goes\n"
           "to an address of <callback-scheme> (the application's own URL scheme, without \"://\"); prints\n"
           "that address on standard output and nothing else there. Downloads are refused, and only the\n"
           "page itself, not a frame inside it, can end the sign-in.\n"
           "\n"
           "options:\n"
           "  --load-timeout <seconds>  give up when the first page has not loaded after this long\n"
           "                            (default 60)\n"
           "  --page-memory <MiB>       end the sign-in when the page's process takes more memory than\n"
           "                            this (default 1024, at least 256)\n"
           "  -h, --help                show this text\n"
           "  --version                 show the version\n"
           "\n"
           "exit status: 0 address printed, 1 window closed by the user, 2 usage error,\n"
           "             3 the sign-in could not start, failed or was stopped by SIGTERM, SIGINT or SIGHUP\n"
           "             (the reason on standard error)\n";
}

}  // namespace tarrow
