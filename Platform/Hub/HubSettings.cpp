#include "Platform/Hub/HubSettings.hpp"

#include <cstdlib>

namespace Platform::Hub {

std::filesystem::path userCachesFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".cache";
    return std::filesystem::temp_directory_path();
}

HubSettings HubSettings::fromEnvironment() {
    HubSettings settings;
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value && *value ? std::optional<std::string>(value) : std::nullopt;
    };
    if (const auto endpoint = variable("HF_ENDPOINT")) settings.endpoint = *endpoint;
    settings.token = variable("HF_TOKEN");
    if (const auto cache = variable("HF_HUB_CACHE")) settings.downloadBase = *cache;
    const auto offline = variable("HF_HUB_OFFLINE");
    settings.offline = offline && (*offline == "1" || *offline == "true" || *offline == "TRUE" || *offline == "yes");
    return settings;
}

}  // namespace Platform::Hub
