/*
 * Picks the per-user cache folder from the environment: an absolute XDG_CACHE_HOME, then a
 * non-empty HOME, then the system's temporary folder.
 */
#include "Platform/Hub/HubSettings.hpp"

#include <cstdlib>

namespace Platform::Hub {

std::filesystem::path userCachesFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache";
    return std::filesystem::temp_directory_path();
}

}  // namespace Platform::Hub
