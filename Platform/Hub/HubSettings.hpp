#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Hub {

// The hub's public address, used when neither the caller nor HF_ENDPOINT names another.
inline constexpr std::string_view publicEndpoint = "https://huggingface.co";

// Reads one environment variable; absent when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

// HF_ENDPOINT, else the public hub: the address for callers that name none.
std::string defaultEndpoint(const EnvironmentLookup& lookup = processEnvironment);

// How a hub client is set up. A field left absent takes what the hub's own clients take from the
// environment (fromEnvironment), so a cache or endpoint set up for them serves here too; a field a
// caller sets wins. The token is a secret: it is sent only as a bearer header to the endpoint's host,
// only over HTTPS (or to this machine), and never written to a log line.
struct HubSettings {
    // The cache folder that holds models--<owner>--<name>. Absent: HF_HUB_CACHE, else HF_HOME/hub,
    // else $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub.
    std::optional<std::filesystem::path> downloadBase{};
    // Absent: HF_TOKEN, else the token file (HF_TOKEN_PATH, else HF_HOME/token).
    std::optional<std::string> token{};
    // Absent: HF_ENDPOINT, else the public hub.
    std::optional<std::string> endpoint{};
    // Accepted for callers that ask for background transfers; transfers here always run in the
    // calling thread.
    bool useBackgroundSession = false;
    // Answer every request from the cache, never touching the network. Absent: HF_HUB_OFFLINE.
    std::optional<bool> offline{};
    // Longest wait for an answer to a listing or file-facts request. Absent: HF_HUB_ETAG_TIMEOUT, else 10 s.
    std::optional<std::chrono::seconds> metadataTimeout{};
    // Longest a file transfer may stall. Absent: HF_HUB_DOWNLOAD_TIMEOUT, else 10 s.
    std::optional<std::chrono::seconds> downloadTimeout{};
    // Certificates to trust. Absent: SSL_CERT_FILE, else CURL_CA_BUNDLE, else the system's.
    std::optional<std::filesystem::path> caBundle{};
    // Longest wait for a connection, whatever the timeouts above say: a host that cannot be reached
    // fails quickly.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(5);
    // Receives the client's debug lines.
    std::function<void(const std::string&)> log{};

    // Every field the environment can give, with the built-in defaults where it gives none.
    static HubSettings fromEnvironment(const EnvironmentLookup& lookup = processEnvironment);

    // These settings with each absent field taken from `defaults`.
    HubSettings completedFrom(const HubSettings& defaults) const;
};

}  // namespace Platform::Hub
