#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Hub {

inline constexpr std::string_view defaultEndpoint = "https://huggingface.co";

// How a hub client is set up. The token is a secret: it is sent only as a bearer header to the
// endpoint's host, only over HTTPS (or to this machine), and never written to a log line.
struct HubSettings {
    std::optional<std::filesystem::path> downloadBase;  // absent: <user caches>/huggingface
    std::optional<std::string> token;
    std::string endpoint = std::string(defaultEndpoint);
    // Accepted for callers that ask for background transfers; transfers here always run in the
    // calling thread.
    bool useBackgroundSession = false;
    // Answer every request from the local cache, never touching the network.
    bool offline = false;
    // Receives the client's debug lines.
    std::function<void(const std::string&)> log;

    // The settings the hub's own clients take from the environment: HF_ENDPOINT, HF_TOKEN,
    // HF_HUB_CACHE and HF_HUB_OFFLINE.
    static HubSettings fromEnvironment();
};

// The user's caches folder: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path userCachesFolder();

}  // namespace Platform::Hub
