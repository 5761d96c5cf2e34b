#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Hub/DownloadProgress.hpp"
#include "Platform/Hub/HttpClient.hpp"
#include "Platform/Hub/RemoteFile.hpp"
#include "Platform/Hub/RepoCache.hpp"

namespace Platform::Hub {

// Brings one file's blob into a repository's cache. The bytes go to blobs/<etag>.incomplete under the
// blob's lock; a transfer that breaks off keeps them there and the next fetch asks for the rest. Only
// bytes of the listed size whose hash is the etag are renamed to blobs/<etag>; others are thrown away.
class BlobFetcher {
public:
    // `repoId` and `endpoint` name the file in messages.
    BlobFetcher(const HttpClient& http, const RepoCache& cache, std::string repoId, std::string endpoint,
                std::function<void(const std::string&)> log);

    // `file` needs its etag. Counts its bytes into `progress` and reports each change to `handler`.
    void fetch(const RemoteFile& file, DownloadProgress& progress, const ProgressHandler& handler) const;

    // The blob is complete in the cache (of the listed size, when one is listed).
    bool isCached(const RemoteFile& file) const;

private:
    // The digest of the bytes as they arrived, when it could be taken on the way.
    std::optional<std::string> transfer(const RemoteFile& file, DownloadProgress& progress,
                                        const ProgressHandler& handler) const;
    void check(const RemoteFile& file, std::optional<std::string> digest) const;
    std::string describe(const RemoteFile& file) const;

    const HttpClient& http_;
    const RepoCache& cache_;
    std::string repoId_;
    std::string endpoint_;
    std::function<void(const std::string&)> log_;
};

}  // namespace Platform::Hub
