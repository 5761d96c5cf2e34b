#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarrow {

struct SignInRequest {
    std::string url;
    std::string callbackScheme;
};

inline constexpr const char* usageMessage = "usage: tarrow <url> <callback-scheme>";

// The full argument list, program name first. Nothing when it is not exactly a URL and a
// callback scheme.
std::optional<SignInRequest> parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace tarrow
