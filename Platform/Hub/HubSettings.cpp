/*
 * Gathers the hub client's settings from environment variables and merges them with those a caller
 * gave. fromEnvironment reads each variable through the lookup it is handed, so another source can
 * stand in for the process environment. completedFrom then fills a caller's absent fields from
 * such a set. For most settings an empty variable counts as unset, and the first usable one in a
 * fixed order decides.
 */
#include "Platform/Hub/HubSettings.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace Platform::Hub {
namespace {

constexpr std::chrono::seconds defaultTimeout{10};

std::optional<std::string> nonEmpty(const EnvironmentLookup& lookup, const std::string& name) {
    auto value = lookup(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// "~" at the start means the home folder, as the hub's clients read their path variables.
fs::path expandedHome(const std::string& path, const EnvironmentLookup& lookup) {
    // "~/models" with HOME=/home/me gives /home/me/models. For "~" alone the min keeps substr
    // within the one-character string. Forms such as "~other/x", and any path when HOME is unset,
    // stay as written.
    if (path == "~" || path.starts_with("~/")) {
        if (const auto home = nonEmpty(lookup, "HOME")) return fs::path(*home) / path.substr(std::min<std::size_t>(2, path.size()));
    }
    return path;
}

fs::path homeFolder(const EnvironmentLookup& lookup) {
    if (const auto home = nonEmpty(lookup, "HOME")) return *home;
    return fs::temp_directory_path();
}

// The base of both the cache and the token file: HF_HOME=/data puts them at /data/hub and
// /data/token. XDG_CACHE_HOME is shared with other programs, so a "huggingface" folder is added
// below it.
fs::path hfHome(const EnvironmentLookup& lookup) {
    if (const auto home = nonEmpty(lookup, "HF_HOME")) return expandedHome(*home, lookup);
    if (const auto xdg = nonEmpty(lookup, "XDG_CACHE_HOME")) return expandedHome(*xdg, lookup) / "huggingface";
    return homeFolder(lookup) / ".cache" / "huggingface";
}

fs::path hubCache(const EnvironmentLookup& lookup) {
    // These variables name the cache folder itself, so no "hub" is appended as it is below hfHome.
    for (const char* name : {"HF_HUB_CACHE", "HUGGINGFACE_HUB_CACHE"}) {
        if (const auto cache = nonEmpty(lookup, name)) return expandedHome(*cache, lookup);
    }
    return hfHome(lookup) / "hub";
}

// A token as the clients store it: line breaks and surrounding white space are not part of it.
std::optional<std::string> cleanedToken(std::string token) {
    std::erase_if(token, [](char character) { return character == '\r' || character == '\n'; });
    const auto isSpace = [](unsigned char character) { return std::isspace(character) != 0; };
    token.erase(token.begin(), std::find_if_not(token.begin(), token.end(), isSpace));
    // The reverse search stops at the last character that is not white space, and base() gives the
    // position just after it. Blanks inside the token stay: "  ab c \n" becomes "ab c".
    token.erase(std::find_if_not(token.rbegin(), token.rend(), isSpace).base(), token.end());
    if (token.empty()) return std::nullopt;
    return token;
}

// A token variable wins over the token file. A file that is missing or cannot be opened means no
// token, not an error.
std::optional<std::string> environmentToken(const EnvironmentLookup& lookup) {
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN"}) {
        if (const auto token = nonEmpty(lookup, name)) return cleanedToken(*token);
    }
    const auto tokenFile = nonEmpty(lookup, "HF_TOKEN_PATH");
    std::ifstream file(tokenFile ? expandedHome(*tokenFile, lookup) : hfHome(lookup) / "token");
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return cleanedToken(content.str());
}

bool isTrue(const std::optional<std::string>& value) {
    if (!value) return false;
    std::string upper = *value;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper == "1" || upper == "ON" || upper == "YES" || upper == "TRUE";
}

// Whole seconds; a value that is not a positive number leaves the default, as with the clients.
std::chrono::seconds timeout(const EnvironmentLookup& lookup, const std::string& name) {
    const auto value = nonEmpty(lookup, name);
    if (!value) return defaultTimeout;
    long long seconds = 0;
    const auto* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, seconds);
    // The whole text must be a number: "30" gives 30 seconds, while "30s", "0", "-5" and a value
    // too large for long long give the default of 10.
    if (error != std::errc() || stop != end || seconds <= 0) return defaultTimeout;
    return std::chrono::seconds(seconds);
}

std::optional<fs::path> environmentCaBundle(const EnvironmentLookup& lookup) {
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
        if (const auto bundle = nonEmpty(lookup, name)) return fs::path(*bundle);
    }
    return std::nullopt;
}

template <typename Value>
std::optional<Value> either(const std::optional<Value>& own, const std::optional<Value>& fallback) {
    // Tests for presence, not for the value: a caller's offline = false stands against an
    // environment that says true.
    return own ? own : fallback;
}

}  // namespace

std::optional<std::string> processEnvironment(const std::string& name) {
    // An unset variable gives nullopt and an empty one an empty string. The text is copied because
    // a later change to the environment may invalidate getenv's pointer.
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string defaultEndpoint(const EnvironmentLookup& lookup) {
    return nonEmpty(lookup, "HF_ENDPOINT").value_or(std::string(publicEndpoint));
}

// Every field set here gets a value except token and caBundle, which may stay absent. HubApi
// dereferences the others without a test, so they must keep a default.
HubSettings HubSettings::fromEnvironment(const EnvironmentLookup& lookup) {
    HubSettings settings;
    settings.downloadBase = hubCache(lookup);
    settings.token = environmentToken(lookup);
    settings.endpoint = defaultEndpoint(lookup);
    // Either variable is enough; a "0" in one does not cancel a "1" in the other.
    settings.offline = isTrue(lookup("HF_HUB_OFFLINE")) || isTrue(lookup("TRANSFORMERS_OFFLINE"));
    settings.metadataTimeout = timeout(lookup, "HF_HUB_ETAG_TIMEOUT");
    settings.downloadTimeout = timeout(lookup, "HF_HUB_DOWNLOAD_TIMEOUT");
    settings.caBundle = environmentCaBundle(lookup);
    return settings;
}

HubSettings HubSettings::completedFrom(const HubSettings& defaults) const {
    // Starting from a copy keeps the fields not merged below, such as the caller's log. A new
    // optional field needs its own line here, or the environment's value for it is lost.
    HubSettings completed = *this;
    completed.downloadBase = either(downloadBase, defaults.downloadBase);
    completed.token = either(token, defaults.token);
    completed.endpoint = either(endpoint, defaults.endpoint);
    completed.offline = either(offline, defaults.offline);
    completed.metadataTimeout = either(metadataTimeout, defaults.metadataTimeout);
    completed.downloadTimeout = either(downloadTimeout, defaults.downloadTimeout);
    completed.caBundle = either(caBundle, defaults.caBundle);
    return completed;
}

}  // namespace Platform::Hub
