#include "FendralCore/ModelManagement/ModelDownloader.hpp"

#include <algorithm>
#include <system_error>

#include "FendralCore/Errors/ModelDownloaderError.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/ModelManagement/HubClient.hpp"
#include "FendralCore/ModelManagement/ModelFileLocation.hpp"
#include "FendralCore/ModelManagement/RepositoryPattern.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace fs = std::filesystem;

namespace FendralCore {
namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// A missing path, an ordinary file or an unreadable folder all count as not present, since the
// error codes keep the filesystem calls from throwing.
bool isNonEmptyFolder(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return false;
    const fs::directory_iterator entries(folder, error);
    return !error && entries != fs::directory_iterator();
}

}  // namespace

ModelDownloader::ModelDownloader(ModelDownloadConfig config) : config_(std::move(config)) {}

// Leaves the configured download base and model folder unset, so both can come only from the
// arguments of each call.
ModelDownloader::ModelDownloader(std::string endpoint, std::string repoName, std::optional<std::string> modelToken,
                                 std::string revision, bool useBackgroundSession)
    : config_(std::nullopt, std::move(repoName), std::move(modelToken), std::nullopt, useBackgroundSession,
              std::move(endpoint), std::move(revision)) {}

fs::path ModelDownloader::downloadModel(const ModelInfo& modelInfo, const OptionalFolder& downloadBase,
                                        std::optional<bool> useOfflineMode) const {
    const auto pattern = modelInfo.downloadPattern();
    const bool offline = useOfflineMode.value_or(false);
    const auto hub = hubClient(downloadBase, useOfflineMode);
    if (offline) {
        Logging::debug("[ModelDownloader] Searching for models matching " + inQuotes(pattern) + " in " +
                       config_.modelRepo);
        if (hub.getFilenames(config_.modelRepo, {pattern}, config_.revision).empty()) {
            throw ModelDownloaderError::modelUnavailable("No models found matching " + inQuotes(pattern) + " in " +
                                                         config_.modelRepo);
        }
    }
    Logging::debug("[ModelDownloader] Downloading model " + pattern +
                   " with offline mode: " + (offline ? "true" : "false"));
    return hub.snapshot(config_.modelRepo, {pattern}, config_.revision);
}

// The order is the model folder, the cache, then the network. The observer may be empty; it hears
// downloaded for a cache hit, downloading and then downloaded for a fetch, and nothing when the
// model folder already has the model.
fs::path ModelDownloader::resolveModel(const std::string& name, const ModelInfo& modelInfo,
                                       const OptionalFolder& modelFolder, const OptionalFolder& downloadBase,
                                       bool download, const StateObserver& modelStateCallback) const {
    const auto report = [&](ModelState state) {
        if (modelStateCallback) modelStateCallback(state);
    };
    // The folder passed by the caller wins over the configured one. If the model is not in the
    // chosen folder, the search goes on to the cache and does not try the other folder.
    const OptionalFolder localFolder =
        modelFolder ? modelFolder : (config_.modelFolder ? OptionalFolder(*config_.modelFolder) : std::nullopt);
    if (localFolder) {
        if (auto found = modelURLIfExists(modelInfo.modelURL(*localFolder), name)) {
            Logging::debug("[ModelDownloader] Found " + name + " in model folder");
            return *found;
        }
    }

    const auto base = effectiveDownloadBase(downloadBase);
    try {
        // The true argument selects offline mode. A snapshot that succeeds but lacks this model's
        // file also falls through to the download below.
        const auto cached = downloadModel(modelInfo, base, true);
        if (auto found = modelURLIfExists(modelInfo.modelURL(cached), name)) {
            Logging::debug("[ModelDownloader] Found existing " + name + " in cache");
            report(ModelState::downloaded);
            return *found;
        }
    } catch (const std::exception&) {
        // Not in the cache: go on to the download.
    }

    if (!download) throw ModelDownloaderError::modelUnavailable("No model found for " + name + " (download disabled)");
    report(ModelState::downloading);
    // No value for the offline argument means online. Failures here are not caught, so they reach
    // the caller after downloading has been reported but without a downloaded report.
    const auto downloaded = downloadModel(modelInfo, base, std::nullopt);
    const auto found = modelURLIfExists(modelInfo.modelURL(downloaded), name);
    // A completed snapshot does not prove that this model's file is in it, so the location is
    // checked before success is reported.
    if (!found) throw ModelDownloaderError::modelUnavailable("No model found for " + name);
    Logging::debug("[ModelDownloader] Downloaded " + name);
    report(ModelState::downloaded);
    return *found;
}

std::string ModelDownloader::resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                              const OptionalFolder& modelFolder, const OptionalFolder& downloadBase,
                                              bool download, const StateObserver& modelStateCallback) const {
    return resolveModel(name, modelInfo, modelFolder, downloadBase, download, modelStateCallback).string();
}

fs::path ModelDownloader::resolveRepo(const std::vector<std::string>& patterns, const OptionalFolder& downloadBase,
                                      bool download, const ProgressCallback& progressCallback) const {
    const auto local = localRepoLocation(downloadBase);
    const bool allPresent = std::all_of(patterns.begin(), patterns.end(),
                                        [&](const std::string& pattern) { return isPresentLocally(local, pattern); });
    if (allPresent) {
        Logging::debug("[ModelDownloader] All models found in local cache at " + local.string());
        return local;
    }
    if (!download) {
        throw ModelDownloaderError::modelUnavailable("No local models found for repo '" + config_.modelRepo +
                                                     "' and download is disabled.");
    }
    Logging::info("[ModelDownloader] Downloading " + std::to_string(patterns.size()) + " model(s) from " +
                  config_.modelRepo + "...");
    const auto snapshot = hubClient(downloadBase).snapshot(config_.modelRepo, patterns, config_.revision, progressCallback);
    Logging::info("[ModelDownloader] Download complete: " + snapshot.string());
    return snapshot;
}

std::vector<std::string> ModelDownloader::fetchFilenames(const std::vector<std::string>& patterns,
                                                         const OptionalFolder& downloadBase) const {
    return hubClient(downloadBase).getFilenames(config_.modelRepo, patterns, config_.revision);
}

fs::path ModelDownloader::localRepoLocation(const OptionalFolder& downloadBase) const {
    return hubClient(downloadBase).localRepoLocation(config_.modelRepo, config_.revision);
}

// Returns the resolved location, which may differ from folder plus name. A path that cannot be
// examined is treated as absent instead of throwing.
std::optional<fs::path> ModelDownloader::modelURLIfExists(const fs::path& folder, const std::string& name) const {
    auto location = modelFileLocation(folder, name);
    std::error_code error;
    if (!fs::exists(location, error)) return std::nullopt;
    return location;
}

// The call's argument comes first, then the configured base; with neither, the choice is left to
// the hub client. Applying this to its own result changes nothing, so resolveModel may pass on an
// already resolved base.
ModelDownloader::OptionalFolder ModelDownloader::effectiveDownloadBase(const OptionalFolder& downloadBase) const {
    if (downloadBase) return downloadBase;
    if (config_.downloadBase) return fs::path(*config_.downloadBase);
    return std::nullopt;
}

Platform::Hub::HubApi ModelDownloader::hubClient(const OptionalFolder& downloadBase, std::optional<bool> offline) const {
    return makeHubClient({effectiveDownloadBase(downloadBase), config_.modelToken, config_.endpoint,
                          config_.useBackgroundSession, offline});
}

// Presence means that the folder named by the pattern's literal prefix holds at least one entry;
// the files are not compared with the repository. A pattern without such a prefix counts as
// absent, which leads to a download or, with downloads disabled, an error.
bool ModelDownloader::isPresentLocally(const fs::path& local, const std::string& pattern) const {
    const auto prefix = literalPrefix(pattern);
    if (!prefix) return false;
    try {
        return isNonEmptyFolder(Platform::Hub::pathInside(local, *prefix));
    } catch (const Platform::Hub::HubError&) {
        // A prefix that the hub library rejects as a path inside the repository is reported as
        // absent.
        return false;
    }
}

}  // namespace FendralCore
