#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Hub/DownloadProgress.hpp"
#include "Platform/Hub/HttpClient.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/HubSettings.hpp"
#include "Platform/Hub/RemoteFile.hpp"

namespace Platform::Hub {

class RepoCache;

// A client of the Hugging Face Hub HTTP API that keeps repositories in the hub clients' own cache
// layout (see RepoCache): a snapshot folder <cache>/models--<owner>--<name>/snapshots/<commit> holds
// the files at their repository paths. Every file is checked against the size and hash the hub
// lists before it is put in place, an interrupted one resumes where it broke off, and a snapshot's
// files appear only once all of them are in the cache.
class HubApi {
public:
    // Fields the settings leave absent come from the environment (HubSettings::fromEnvironment).
    // Throws HubError (insecureEndpoint) when a given token would travel without HTTPS.
    explicit HubApi(HubSettings settings);

    const std::filesystem::path& cacheFolder() const { return *settings_.downloadBase; }
    const std::string& endpoint() const { return *settings_.endpoint; }
    bool isOffline() const { return *settings_.offline; }

    // <cache>/models--<owner>--<name>. Throws HubError for an unsafe repository name.
    std::filesystem::path repoCacheFolder(std::string_view repoId) const;

    // snapshots/<commit> when the cache knows the revision (a commit hash, or a branch or tag whose
    // ref it holds) and has that folder; never touches the network.
    std::optional<std::filesystem::path> cachedSnapshot(std::string_view repoId, std::string_view revision = "main") const;

    // Where the repository's files at `revision` are kept: the cached snapshot, else snapshots/<hash>
    // for a commit hash, else the repository's cache folder (nothing of that revision is cached).
    std::filesystem::path localRepoLocation(std::string_view repoId, std::string_view revision = "main") const;

    // Names of the repository's files at `revision` that match any of the glob patterns, sorted.
    // Offline, the names of the matching files in the cached snapshot (none when there is none).
    std::vector<std::string> getFilenames(std::string_view repoId, const std::vector<std::string>& globs,
                                          std::string_view revision = "main") const;

    // Brings the matching files into the cache and returns the snapshot folder. Blobs already in the
    // cache are not fetched again. Offline, or when the hub cannot be reached, the cached snapshot,
    // when it holds every file named without a wildcard and at least one match.
    std::filesystem::path snapshot(std::string_view repoId, const std::vector<std::string>& globs,
                                   std::string_view revision = "main", const ProgressHandler& progress = {}) const;

private:
    struct Listing;

    Listing listRevision(std::string_view repoId, std::string_view revision) const;
    void addFileFacts(std::string_view repoId, Listing& listing) const;
    void fetchBlobs(const RepoCache& cache, std::string_view repoId, const std::vector<RemoteFile>& files,
                    const ProgressHandler& progress) const;
    RemoteFile describeByHead(std::string_view repoId, const std::string& commit, const std::string& name) const;
    // Throws HubError of `failure` with `why` when the cache cannot serve.
    std::filesystem::path cachedSnapshotHolding(std::string_view repoId, const std::vector<std::string>& globs,
                                                std::string_view revision, HubError::Case failure,
                                                const std::string& why) const;
    std::string fileUrl(std::string_view repoId, std::string_view revision, const std::string& name) const;
    HttpResponse getChecked(const std::string& url, const std::string& what) const;
    void log(const std::string& message) const;

    HubSettings settings_;
    HttpClient http_;
};

}  // namespace Platform::Hub
