#include "Platform/Hub/BlobFetcher.hpp"

#include <fstream>
#include <system_error>

#include "Platform/Hub/ContentDigest.hpp"
#include "Platform/Hub/FileLock.hpp"
#include "Platform/Hub/HubAnswer.hpp"
#include "Platform/Hub/HubError.hpp"

namespace fs = std::filesystem;

namespace Platform::Hub {
namespace {

constexpr long rangeNotSatisfiable = 416;

std::int64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

void discard(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

void report(const ProgressHandler& handler, const DownloadProgress& progress) {
    if (handler) handler(progress);
}

}  // namespace

BlobFetcher::BlobFetcher(const HttpClient& http, const RepoCache& cache, std::string repoId, std::string endpoint,
                         std::function<void(const std::string&)> log)
    : http_(http), cache_(cache), repoId_(std::move(repoId)), endpoint_(std::move(endpoint)), log_(std::move(log)) {}

bool BlobFetcher::isCached(const RemoteFile& file) const {
    const auto size = sizeOf(cache_.blob(*file.etag));
    return size >= 0 && (!file.size || size == *file.size);
}

void BlobFetcher::fetch(const RemoteFile& file, DownloadProgress& progress, const ProgressHandler& handler) const {
    const FileLock lock(cache_.lockFile(*file.etag));
    // Another process may have brought it while this one waited for the lock.
    if (isCached(file)) {
        progress.completedBytes += file.size.value_or(0);
        report(handler, progress);
        return;
    }
    discard(cache_.blob(*file.etag));  // one of another size is not this file
    log_("Downloading " + file.url);
    transfer(file, progress, handler);
    check(file);
    std::error_code error;
    fs::rename(cache_.incompleteBlob(*file.etag), cache_.blob(*file.etag), error);
    if (error) throw HubError(HubError::Case::fileSystem, "Cannot store " + describe(file) + ": " + error.message());
}

void BlobFetcher::transfer(const RemoteFile& file, DownloadProgress& progress, const ProgressHandler& handler) const {
    const auto partial = cache_.incompleteBlob(*file.etag);
    std::int64_t offset = std::max<std::int64_t>(0, sizeOf(partial));
    if (file.size && offset > *file.size) {
        discard(partial);
        offset = 0;
    }
    if (file.size && offset == *file.size && offset > 0) return;  // every byte is there: the check decides
    if (offset > 0) log_("Resuming " + file.name + " after " + std::to_string(offset) + " bytes");
    progress.completedBytes += offset;

    std::error_code error;
    fs::create_directories(partial.parent_path(), error);
    std::ofstream sink(partial, std::ios::binary | (offset > 0 ? std::ios::app : std::ios::trunc));
    if (!sink) throw HubError(HubError::Case::fileSystem, "Cannot write " + partial.string());
    std::int64_t written = offset;
    bool started = false;
    bool overflowed = false;
    const auto receive = [&](std::string_view chunk, long status) {
        if (!started && status == 200 && offset > 0) {
            // The hub sent the whole file instead of the rest: start over.
            sink.close();
            sink.open(partial, std::ios::binary | std::ios::trunc);
            progress.completedBytes -= offset;
            written = 0;
        }
        started = true;
        const auto length = static_cast<std::int64_t>(chunk.size());
        if (file.size && written + length > *file.size) {
            overflowed = true;
            throw HubError(HubError::Case::incompleteDownload,
                           "The hub sent more than the " + std::to_string(*file.size) + " bytes it lists for " + describe(file));
        }
        sink.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!sink) throw HubError(HubError::Case::fileSystem, "Cannot write " + partial.string());
        written += length;
        progress.completedBytes += length;
        progress.transferredBytes += length;
        report(handler, progress);
    };

    HttpResponse response;
    try {
        response = http_.download(file.url, offset, receive);
    } catch (const HubError& failure) {
        sink.close();
        const auto errorCase = failure.errorCase();
        if (!overflowed && (errorCase == HubError::Case::network || errorCase == HubError::Case::incompleteDownload)) {
            if (started || offset > 0) {
                throw HubError(HubError::Case::incompleteDownload,
                               "The download of " + describe(file) + " from " + endpoint_ + " broke off after " +
                                   std::to_string(written) + " of " + (file.size ? std::to_string(*file.size) : "?") +
                                   " bytes (" + failure.what() + "); the next try resumes there");
            }
            throw HubError(HubError::Case::network, "Cannot reach the hub at " + endpoint_ + " (" + failure.what() + ")");
        }
        discard(partial);
        throw;
    }
    sink.close();
    if (response.status == rangeNotSatisfiable && offset > 0) {
        discard(partial);
        progress.completedBytes -= offset;
        transfer(file, progress, handler);
        return;
    }
    checkAnswer(response, {endpoint_, describe(file), http_.sendsToken()});
    if (!sink) throw HubError(HubError::Case::fileSystem, "Cannot write " + partial.string());
}

void BlobFetcher::check(const RemoteFile& file) const {
    const auto partial = cache_.incompleteBlob(*file.etag);
    const auto size = sizeOf(partial);
    if (file.size && size != *file.size) {
        discard(partial);
        throw HubError(HubError::Case::incompleteDownload, "The download of " + describe(file) + " has " +
                                                               std::to_string(size) + " bytes, the hub lists " +
                                                               std::to_string(*file.size) + "; it was discarded");
    }
    const auto kind = digestKindOf(*file.etag);
    if (!kind) {
        log_("No hash to check " + file.name + " against: its etag is " + *file.etag);
        return;
    }
    ContentDigest digest(*kind, size);
    digest.addFile(partial, size);
    const auto actual = digest.finish();
    if (actual != *file.etag) {
        discard(partial);
        throw HubError(HubError::Case::checksumMismatch,
                       "The download of " + describe(file) + " is not the file the hub lists (" +
                           (*kind == DigestKind::sha256 ? "SHA-256 " : "git blob id ") + actual + " instead of " +
                           *file.etag + "); it was discarded");
    }
}

std::string BlobFetcher::describe(const RemoteFile& file) const { return file.name + " of " + repoId_; }

}  // namespace Platform::Hub
