#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Hub/DownloadProgress.hpp"
#include "Platform/Hub/HttpClient.hpp"
#include "Platform/Hub/HubSettings.hpp"

namespace Platform::Hub {

// A client of the Hugging Face Hub HTTP API with a local cache of repositories: each repository
// lives in <download base>/models/<owner>/<name>, its files at their repository paths.
class HubApi {
public:
    explicit HubApi(HubSettings settings);

    const std::filesystem::path& downloadBase() const { return downloadBase_; }
    const std::string& endpoint() const { return settings_.endpoint; }
    bool isOffline() const { return settings_.offline; }

    // Where the repository's files are kept. Throws HubError for an unsafe repository name.
    std::filesystem::path localRepoLocation(std::string_view repoId) const;
    // The folder of everything cached for the repository.
    std::filesystem::path repoCacheFolder(std::string_view repoId) const;
    // The cached snapshot of `revision`, found without touching the network.
    std::optional<std::filesystem::path> cachedSnapshot(std::string_view repoId, std::string_view revision = "main") const;

    // Names of the repository's files at `revision` that match any of the glob patterns, sorted.
    // Offline, the names of the matching files in the local copy.
    std::vector<std::string> getFilenames(std::string_view repoId, const std::vector<std::string>& globs,
                                          std::string_view revision = "main") const;

    // Brings the matching files into the local copy and returns its folder. Files already present
    // with the hub's current version are kept. Offline, the local copy when it holds a match.
    std::filesystem::path snapshot(std::string_view repoId, const std::vector<std::string>& globs,
                                   std::string_view revision = "main", const ProgressHandler& progress = {}) const;

private:
    struct RemoteFile;

    std::vector<std::string> localFilenames(std::string_view repoId, const std::vector<std::string>& globs) const;
    RemoteFile describeRemoteFile(std::string_view repoId, std::string_view revision, const std::string& name) const;
    void downloadFile(const std::filesystem::path& repoFolder, const RemoteFile& file, DownloadProgress& progress,
                      const ProgressHandler& handler) const;
    void log(const std::string& message) const;

    HubSettings settings_;
    std::filesystem::path downloadBase_;
    HttpClient http_;
};

}  // namespace Platform::Hub
