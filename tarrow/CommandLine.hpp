#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tarrow {

inline constexpr std::chrono::milliseconds defaultLoadTimeout = std::chrono::seconds(60);
inline constexpr unsigned defaultPageMemoryMiB = 1024;

struct SignInRequest {
    std::string url;
    std::string callbackScheme;
    // How long the first page may take to load before the sign-in gives up.
    std::chrono::milliseconds loadTimeout = defaultLoadTimeout;
    // How much memory the page's process may take before it is ended.
    unsigned pageMemoryMiB = defaultPageMemoryMiB;
};
struct HelpRequested {};
struct VersionRequested {};

using Invocation = std::variant<SignInRequest, HelpRequested, VersionRequested>;

inline constexpr const char* usageMessage =
    "usage: tarrow [--load-timeout <seconds>] [--page-memory <MiB>] <url> <callback-scheme>";

// The command line could not be understood; `what()` says which part.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The full argument list, program name first.
Invocation parseCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
std::string helpText();

}  // namespace tarrow
