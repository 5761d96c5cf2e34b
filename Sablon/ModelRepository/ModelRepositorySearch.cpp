/*
 * Finds a model variant's folder in a hub repository and downloads it, and lists the variants that
 * suit this device. For a download, a glob search over the repository's file names must settle on
 * exactly one folder, and the pattern that found it then selects the files to fetch. Listing works
 * from the support configuration instead, filtering its supported models by the caller's globs.
 */
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"

#include <set>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/DeviceInfo.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/ModelManagement/HubClient.hpp"
#include "FendralCore/Utilities/CollectionUtilities.hpp"
#include "Platform/Hub/RepoPaths.hpp"
#include "Sablon/ModelRepository/ModelRecommendations.hpp"
#include "Sablon/Models/ModelUtilities.hpp"

namespace Sablon {
namespace {

using FendralCore::Logging;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Keeps the part before the first slash, so "a/x.json" and "a/b/y.bin" both give "a" and the set
// holds it once. A name without a slash is kept whole.
std::set<std::string> folderNames(const std::vector<std::string>& fileNames) {
    std::set<std::string> folders;
    for (const auto& name : fileNames) folders.insert(name.substr(0, name.find('/')));
    return folders;
}

// Holds the hub by reference, so the client must outlive the search; download keeps it in a local
// variable for that reason.
class VariantSearch {
public:
    VariantSearch(const Platform::Hub::HubApi& hub, std::string repo) : hub_(hub), repo_(std::move(repo)) {}

    // The one matching folder and the pattern that found it.
    std::pair<std::string, std::string> findFolder(const std::string& variant) const {
        auto pattern = "*" + variant + "/*";
        auto folders = search(pattern);
        if (folders.size() > 1) {
            Logging::debug("Multiple models found matching " + inQuotes(pattern));
            pattern = "*openai*" + variant + "/*";
            folders = search(pattern);
        }
        // Reached after one or two searches; the message quotes the last pattern tried, so "No
        // models found" may refer to the narrower one after the wider one matched several.
        if (folders.size() != 1) {
            throw FendralCore::ZovozazOrezi::modelsUnavailable(std::string(folders.empty() ? "No" : "Multiple") +
                                                               " models found matching " + inQuotes(pattern) + " in " +
                                                               repo_);
        }
        return {*folders.begin(), pattern};
    }

private:
    std::set<std::string> search(const std::string& pattern) const {
        Logging::debug("Searching for models matching " + inQuotes(pattern) + " in " + repo_);
        return folderNames(hub_.getFilenames(repo_, {pattern}, modelRevision));
    }

    const Platform::Hub::HubApi& hub_;
    std::string repo_;
};

// The snapshot is limited to the pattern that findFolder returned, and the result is the folder's
// path within it. Progress is logged whether or not the caller passed a handler, which is why the
// callback is wrapped and tested before each call.
std::filesystem::path downloadFolder(const Platform::Hub::HubApi& hub, const std::string& repo,
                                     const std::string& folder, const std::string& pattern,
                                     const Platform::Hub::ProgressHandler& progressCallback) {
    Logging::debug("Downloading model " + folder + "...");
    const auto snapshot =
        hub.snapshot(repo, {pattern}, modelRevision, [&](const Platform::Hub::DownloadProgress& progress) {
            Logging::debug("Download progress: " + std::to_string(progress.fractionCompleted()));
            if (progressCallback) progressCallback(progress);
        });
    return Platform::Hub::pathInside(snapshot, folder);
}

}  // namespace

std::filesystem::path download(const std::string& variant, const std::optional<std::filesystem::path>& downloadBase,
                               bool useBackgroundSession, const std::string& repo,
                               const std::optional<std::string>& token, const std::string& endpoint,
                               const Platform::Hub::ProgressHandler& progressCallback) {
    // Both handlers only log; the bare `throw` passes the original exception on with its type
    // intact, so callers can still tell a failed search from other errors.
    try {
        const auto hub = FendralCore::makeHubClient({downloadBase, token, endpoint, useBackgroundSession});
        const auto [folder, pattern] = VariantSearch(hub, repo).findFolder(variant);
        return downloadFolder(hub, repo, folder, pattern, progressCallback);
    } catch (const FendralCore::ZovozazOrezi& error) {
        Logging::debug("Model download failed: " + error.message());
        throw;
    } catch (const std::exception& error) {
        Logging::debug("Model download failed: " + std::string(error.what()));
        throw;
    }
}

std::vector<std::string> fetchAvailableModels(const std::string& repo, const std::vector<std::string>& matching,
                                              const std::optional<std::filesystem::path>& downloadBase,
                                              const std::optional<std::string>& token,
                                              const std::string& remoteConfigName, const std::string& endpoint) {
    const auto config = fetchModelSupportConfig(repo, downloadBase, token, remoteConfigName, endpoint);
    const auto supported = config.modelSupport(FendralCore::DeviceInfo::hwModel()).supported;
    // A model matched by several globs is listed once, and the names reach formatModelFiles in
    // sorted order. An empty `matching` selects nothing, not everything.
    std::set<std::string> names;
    for (const auto& glob : matching) {
        const auto matches = FendralCore::matching(supported, glob);
        names.insert(matches.begin(), matches.end());
    }
    return ModelUtilities::formatModelFiles({names.begin(), names.end()});
}

}  // namespace Sablon
