/*
 * Chooses the models for the current device, from either the built-in table or a configuration
 * downloaded from a repository. The remote path looks up the file name, downloads it, decodes it
 * and then asks it about the hardware identifier. Standard exceptions on that path are logged and
 * replaced by the built-in table, so callers get a usable answer but can't tell from it which
 * source was used.
 */
#include "Sablon/ModelRepository/ModelRecommendations.hpp"

#include <fstream>
#include <sstream>

#include "FendralCore/Logging/DeviceInfo.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/ModelManagement/HubClient.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace Sablon {
namespace {

using FendralCore::Logging;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Caught in fetchModelSupportConfig(), where an unreadable file leads to the fallback like any
    // other error.
    if (!file) throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

// Uses no network: the identifier is looked up directly in the built-in table.
ModelSupport recommendedModels() {
    const auto& identifier = FendralCore::DeviceInfo::hwModel();
    Logging::debug("Running on " + identifier);
    return fallbackModelSupportConfig().modelSupport(identifier);
}

ModelSupportConfig fetchModelSupportConfig(const std::string& repo,
                                           const std::optional<std::filesystem::path>& downloadBase,
                                           const std::optional<std::string>& token, const std::string& remoteConfigName,
                                           const std::string& endpoint) {
    // Creating the client is inside the try as well, so a failure there also ends in the fallback.
    try {
        const auto hub = FendralCore::makeHubClient({downloadBase, token, endpoint});
        Logging::debug("Searching for config file matching \"" + remoteConfigName + "\" in " + repo);
        const auto names = hub.getFilenames(repo, {remoteConfigName}, modelRevision);
        // Must be tested before names.front() is used below, which is undefined on an empty list.
        if (names.empty()) {
            Logging::info("No config files found matching \"" + remoteConfigName + "\" in " + repo +
                          ", using fallback");
            return fallbackModelSupportConfig();
        }
        if (names.size() > 1) {
            Logging::info("Multiple config files found (" + std::to_string(names.size()) + ")" +
                          ". Using first matching file: " + names.front());
        }
        // Requests just the chosen name, so further matches are not downloaded. The same name then
        // locates the file inside the snapshot folder.
        const auto folder = hub.snapshot(repo, {names.front()}, modelRevision);
        return Coding::decodeText<ModelSupportConfig>(readFile(Platform::Hub::pathInside(folder, names.front())));
    } catch (const std::exception& error) {
        // Covers the listing, the download, the reading and the decoding; the log message is the
        // only trace of which one failed.
        Logging::error("Fetch model support config failed with error: " + std::string(error.what()));
        return fallbackModelSupportConfig();
    }
}

// Fetches the configuration anew on each call, as nothing is kept here between calls.
ModelSupport recommendedRemoteModels(const std::string& repo, const std::optional<std::filesystem::path>& downloadBase,
                                     const std::optional<std::string>& token, const std::string& remoteConfigName,
                                     const std::string& endpoint) {
    return fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint)
        .modelSupport(FendralCore::DeviceInfo::hwModel());
}

}  // namespace Sablon
