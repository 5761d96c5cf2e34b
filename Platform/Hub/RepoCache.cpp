/*
 * Maps repository ids, revisions, etags and commits to paths in the cache layout, reads what is
 * already on disk, and adds refs and snapshot links. Names from outside are checked before they
 * are joined to a folder. A lookup goes from revision to commit to snapshot folder, and gives no
 * value where a step finds nothing usable. Refs, links and the cache tag are written through one
 * helper that builds a temporary entry and renames it into place. The object holds paths only, so
 * each call sees the disk as it is then.
 */
#include "Platform/Hub/RepoCache.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace fs = std::filesystem;

namespace Platform::Hub {
namespace {

// Turns the slash into two dashes so that a repository is one folder: "owner/name" gives
// "models--owner--name", and a bare "name" gives "models--name". The check comes first because the
// result is used as a path component.
std::string folderNameOf(std::string_view repoId) {
    checkRepoId(repoId);
    std::string name = "models--";
    for (const char character : repoId) {
        if (character == '/') name += "--";
        else name += character;
    }
    return name;
}

// An etag becomes a single file name, so a slash is refused, and so are the empty string and names
// made only of dots such as "..". A dot among other characters, as in "a.b", passes.
void checkEtag(std::string_view etag) {
    const bool plain = !etag.empty() && etag.find_first_not_of('.') != std::string_view::npos &&
                       std::all_of(etag.begin(), etag.end(), [](char character) {
                           const auto byte = static_cast<unsigned char>(character);
                           return std::isalnum(byte) || character == '-' || character == '_' || character == '.';
                       });
    if (!plain) throw HubError(HubError::Case::unsafeName, "Refusing unsafe etag \"" + std::string(etag) + "\"");
}

// A name beside `target` that no other writer uses.
fs::path temporaryBeside(const fs::path& target) {
    // The process id keeps processes apart and the counter keeps threads and repeated calls apart.
    // For target "main" in process 42 the first name is ".main.42-0.tmp".
    static std::atomic<std::uint64_t> counter{0};
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter.fetch_add(1));
    name += ".tmp";
    return target.parent_path() / name;
}

// `write` must create its entry at the path it is given and report failure by throwing
// filesystem_error, which leaves here as a HubError. Other exceptions pass through unchanged.
template <typename Write>
void replaceAtomically(const fs::path& target, Write write) {
    try {
        fs::create_directories(target.parent_path());
        // The temporary shares the target's folder, since a rename cannot cross file systems.
        const auto temporary = temporaryBeside(target);
        write(temporary);
        std::error_code error;
        // The non-throwing overload leaves room to remove the temporary first; the throw below is
        // then caught by this function's own handler.
        fs::rename(temporary, target, error);
        if (error) {
            fs::remove(temporary);
            throw fs::filesystem_error("rename", temporary, target, error);
        }
    } catch (const fs::filesystem_error& error) {
        throw HubError(HubError::Case::fileSystem, "Cannot write " + target.string() + ": " + error.what());
    }
}

}  // namespace

void tagCacheFolder(const fs::path& cacheFolder) {
    const auto tag = cacheFolder / "CACHEDIR.TAG";
    std::error_code error;
    if (fs::exists(tag, error)) return;
    replaceAtomically(tag, [](const fs::path& temporary) {
        std::ofstream(temporary) << "Signature: 8a477f597d28d172789f06886806bc55\n"
                                    "# This file is a cache directory tag created by huggingface_hub.\n"
                                    "# For information about cache directory tags, see:\n"
                                    "#\thttps://bford.info/cachedir/\n";
    });
}

bool isCommitHash(std::string_view revision) {
    return revision.size() == 40 &&
           std::all_of(revision.begin(), revision.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// folder_ is built from folderName_, so the members must stay declared in this order.
RepoCache::RepoCache(const fs::path& cacheFolder, std::string_view repoId)
    : cacheFolder_(cacheFolder), folderName_(folderNameOf(repoId)), folder_(cacheFolder / folderName_) {}

fs::path RepoCache::blob(std::string_view etag) const {
    checkEtag(etag);
    return folder_ / "blobs" / std::string(etag);
}

fs::path RepoCache::incompleteBlob(std::string_view etag) const {
    checkEtag(etag);
    return folder_ / "blobs" / (std::string(etag) + ".incomplete");
}

// Locks lie outside the repository's folder but repeat its name, so equal etags in two
// repositories have separate locks.
fs::path RepoCache::lockFile(std::string_view etag) const {
    checkEtag(etag);
    return cacheFolder_ / ".locks" / folderName_ / (std::string(etag) + ".lock");
}

// Takes a full hash only; a branch or tag has to go through commitOf first.
fs::path RepoCache::snapshotFolder(std::string_view commit) const {
    if (!isCommitHash(commit)) {
        throw HubError(HubError::Case::invalidResponse, "\"" + std::string(commit) + "\" is not a commit hash");
    }
    return folder_ / "snapshots" / std::string(commit);
}

// A full hash comes back without a look at the disk, so a result does not mean that a snapshot
// exists. A ref that is missing, empty or holds no hash gives no value, while an unsafe revision
// name throws.
std::optional<std::string> RepoCache::commitOf(std::string_view revision) const {
    if (isCommitHash(revision)) return std::string(revision);
    std::ifstream ref(pathInside(folder_ / "refs", revision));
    std::string commit;
    // Extraction stops at white space, so a ref file that ends in a newline reads the same as one
    // without.
    if (!(ref >> commit) || !isCommitHash(commit)) return std::nullopt;
    return commit;
}

std::optional<fs::path> RepoCache::snapshot(std::string_view revision) const {
    const auto commit = commitOf(revision);
    if (!commit) return std::nullopt;
    auto folder = snapshotFolder(*commit);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::vector<std::string> RepoCache::filesIn(const fs::path& snapshotFolder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::recursive_directory_iterator entries(snapshotFolder, error);
    // A folder that cannot be opened gives an empty list, and an error during the walk ends it
    // with the names found so far.
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        std::error_code typeError;
        // A link whose blob is gone is not a file of the snapshot.
        if (fs::is_regular_file(entries->path(), typeError)) {
            names.push_back(entries->path().lexically_relative(snapshotFolder).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void RepoCache::writeRef(std::string_view revision, std::string_view commit) const {
    replaceAtomically(pathInside(folder_ / "refs", revision), [&](const fs::path& temporary) {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << commit;  // no line end, as the Python client writes it
        // Closing flushes the buffer, so a failed write shows in the stream state before the
        // rename can publish the file.
        file.close();
        if (!file) throw fs::filesystem_error("write", temporary, std::make_error_code(std::errc::io_error));
    });
}

void RepoCache::link(std::string_view commit, std::string_view fileName, std::string_view etag) const {
    const auto pointer = pathInside(snapshotFolder(commit), fileName);
    // The link is relative, so it still resolves after the whole cache is moved. For "a/b.json"
    // the target is "../../../blobs/<etag>": up from a, the commit and snapshots.
    const auto target = blob(etag).lexically_normal().lexically_relative(pointer.parent_path());
    replaceAtomically(pointer, [&](const fs::path& temporary) { fs::create_symlink(target, temporary); });
}

}  // namespace Platform::Hub
