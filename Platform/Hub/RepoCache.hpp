#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Hub {

// One model repository in the hub clients' cache layout, so that what the Python client fetched is
// used as it lies and the other way round:
//   <cache>/models--<owner>--<name>/blobs/<etag>            the files' bytes, one per content
//   <cache>/models--<owner>--<name>/snapshots/<commit>/<path>  relative links to the blobs
//   <cache>/models--<owner>--<name>/refs/<revision>          the commit a branch or tag named
//   <cache>/.locks/models--<owner>--<name>/<etag>.lock       held while a blob is written
class RepoCache {
public:
    // Throws HubError (unsafeName) for a repository name that could leave the cache.
    RepoCache(const std::filesystem::path& cacheFolder, std::string_view repoId);

    const std::filesystem::path& folder() const { return folder_; }

    // Throw HubError (unsafeName) for an etag that is not a plain file name.
    std::filesystem::path blob(std::string_view etag) const;
    std::filesystem::path incompleteBlob(std::string_view etag) const;
    std::filesystem::path lockFile(std::string_view etag) const;

    std::filesystem::path snapshotFolder(std::string_view commit) const;
    // The commit a revision stands for here: a commit hash itself, else what refs/<revision> holds.
    std::optional<std::string> commitOf(std::string_view revision) const;
    // snapshots/<commit> of the revision, when that folder exists.
    std::optional<std::filesystem::path> snapshot(std::string_view revision) const;
    // The repository paths of the files in a snapshot folder, sorted.
    static std::vector<std::string> filesIn(const std::filesystem::path& snapshotFolder);

    // Both replace what was there in one rename, so a reader sees the old or the new, never half.
    void writeRef(std::string_view revision, std::string_view commit) const;
    void link(std::string_view commit, std::string_view fileName, std::string_view etag) const;

private:
    std::filesystem::path cacheFolder_;
    std::string folderName_;
    std::filesystem::path folder_;
};

// Marks the cache folder as a cache (CACHEDIR.TAG) for backup tools to pass over, as the Python
// client does; a folder already marked is left as it is.
void tagCacheFolder(const std::filesystem::path& cacheFolder);

// A full commit hash: 40 lower-case hex digits.
bool isCommitHash(std::string_view revision);

}  // namespace Platform::Hub
