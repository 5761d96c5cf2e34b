#include "tarrow/CommandLine.hpp"

#include <glib.h>

#include "tarrow/UrlScheme.hpp"

namespace tarrow {

std::optional<SignInRequest> parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) return std::nullopt;
    SignInRequest request{arguments[1], arguments[2]};
    if (!g_uri_is_valid(request.url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    // A malformed scheme could never match a navigation, so the session would never end.
    if (!UrlScheme::isValid(request.callbackScheme)) return std::nullopt;
    return request;
}

}  // namespace tarrow
