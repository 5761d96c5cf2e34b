/*
 * Makes a path absolute by editing its text: first the tilde is replaced by a home directory, then
 * a relative result gets the working directory in front. Segments such as ".." stay in place, and
 * the path need not exist.
 */
#include "FendralCore/Utilities/PathUtilities.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace FendralCore {
namespace {

std::optional<std::string> homeDirectory(const std::string& user) {
    if (user.empty()) {
        // HOME wins over the user database; an empty value counts as unset.
        if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr) return std::string(entry->pw_dir);
        return std::nullopt;
    }
    if (const passwd* entry = getpwnam(user.c_str()); entry != nullptr) return std::string(entry->pw_dir);
    return std::nullopt;
}

// An unknown user leaves the path as it is, like the shell does.
std::string expandingTilde(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    const auto slash = path.find('/');
    // "~ann/x" has its slash at 4 and gives "ann"; "~" and "~/x" give an empty name, meaning the
    // current user.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto home = homeDirectory(user);
    if (!home) return path;
    std::string expanded = *home;
    if (slash != std::string::npos) {
        while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
        expanded += path.substr(slash);
    }
    return expanded;
}

}  // namespace

std::string resolveAbsolutePath(const std::string& path) {
    const std::string expanded = expandingTilde(path);
    if (!expanded.empty() && expanded.front() == '/') return expanded;
    return std::filesystem::current_path().string() + "/" + expanded;
}

}  // namespace FendralCore
