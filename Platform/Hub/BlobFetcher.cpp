/*
 * Downloads one file of a repository, resuming a broken transfer, and lets it into the cache after
 * it has been checked. fetch takes the blob's lock, has transfer fill the .incomplete file, passes
 * the digest taken on the way to check, and then renames the file into place. transfer writes
 * through a PartialBlob, which keeps the file, its byte count and its running hash in step while
 * HttpClient calls back with chunks. The caller's DownloadProgress is adjusted along the way, also
 * downwards when kept bytes turn out to be of no use.
 */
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

// Returns -1 when the size cannot be read, so that a missing file stays distinct from an empty
// one.
std::int64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// Errors are dropped because a file that is already gone is a normal case here.
void removeFile(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

void report(const ProgressHandler& handler, const DownloadProgress& progress) {
    if (handler) handler(progress);
}

// The bytes of one blob so far, in its .incomplete file: appended to from `offset`, or started
// over when the hub answers a range with the whole file. Hashes them as they arrive, so that the check
// costs no second pass over a large file.
class PartialBlob {
public:
    PartialBlob(fs::path path, std::int64_t offset, std::optional<std::int64_t> size, std::optional<DigestKind> kind,
                std::string what)
        : path_(std::move(path)), offset_(offset), written_(offset), size_(size), kind_(kind), what_(std::move(what)) {
        // A failure here is left to open, which then cannot create the file and throws.
        std::error_code ignored;
        fs::create_directories(path_.parent_path(), ignored);
        open(offset > 0 ? std::ios::app : std::ios::trunc);
        startDigest(offset);
    }

    std::int64_t written() const { return written_; }
    bool overflowed() const { return overflowed_; }

    // Takes the next chunk; `status` tells on the first one whether the hub honoured the range.
    // With 206 the chunk continues the kept bytes. With 200 it is the start of the whole file, so
    // the file is truncated and count and digest begin again from zero.
    void receive(std::string_view chunk, long status) {
        if (!started_ && status == 200 && offset_ > 0) {
            // An ofstream that is still open refuses a second open, hence the close first.
            sink_.close();
            open(std::ios::trunc);
            written_ = 0;
            startDigest(0);
        }
        // Set on the first chunk, otherwise each further chunk of a 200 answer would truncate the
        // file again.
        started_ = true;
        const auto length = static_cast<std::int64_t>(chunk.size());
        // Tested before writing, so the file never grows past the listed size: with 90 of 100
        // bytes written, a chunk of 20 makes 110 and is refused whole.
        if (size_ && written_ + length > *size_) {
            overflowed_ = true;
            throw HubError(HubError::Case::incompleteDownload,
                           "The hub sent more than the " + std::to_string(*size_) + " bytes it lists for " + what_);
        }
        sink_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!sink_) throw HubError(HubError::Case::fileSystem, "Cannot write " + path_.string());
        // Hashed after the write has been accepted, in file order, since the digest depends on the
        // order of the bytes.
        if (digest_) digest_->add(chunk);
        written_ += length;
    }

    // The digest of the bytes written; nothing when the kind or the size to hash with is unknown.
    std::optional<std::string> digest() {
        if (!digest_) return std::nullopt;
        auto digest = digest_->finish();
        // A finished digest cannot be used again; a second call returns nothing.
        digest_.reset();
        return digest;
    }

    // Buffered bytes may reach the disk only now, so a full disk can show up here instead of in
    // receive.
    void close() {
        sink_.close();
        if (!sink_) throw HubError(HubError::Case::fileSystem, "Cannot write " + path_.string());
    }

    void discard() {
        sink_.close();
        removeFile(path_);
    }

private:
    void open(std::ios::openmode mode) {
        sink_.open(path_, std::ios::binary | mode);
        if (!sink_) throw HubError(HubError::Case::fileSystem, "Cannot write " + path_.string());
    }

    // The kept bytes of an interrupted transfer are hashed before the new ones.
    void startDigest(std::int64_t kept) {
        digest_.reset();
        // A git blob id hashes the size before the content, so it cannot start without one.
        // SHA-256 is skipped in that case too, and check then hashes the finished file.
        if (!kind_ || !size_) return;
        digest_.emplace(*kind_, *size_);
        if (kept > 0) digest_->addFile(path_, kept);
    }

    fs::path path_;
    // Where the transfer was asked to begin; it stays fixed while written_ moves, and above zero
    // it means a range was requested.
    std::int64_t offset_;
    std::int64_t written_;
    std::optional<std::int64_t> size_;
    std::optional<DigestKind> kind_;
    std::string what_;
    std::ofstream sink_;
    std::optional<ContentDigest> digest_;
    bool started_ = false;
    // Tells too many bytes from a broken connection, as both arrive as incompleteDownload but only
    // the latter leaves bytes worth keeping.
    bool overflowed_ = false;
};

}  // namespace

// The client and the cache are held by reference and must outlive the fetcher. `log` is called
// without a test for emptiness, so it has to hold a function.
BlobFetcher::BlobFetcher(const HttpClient& http, const RepoCache& cache, std::string repoId, std::string endpoint,
                         std::function<void(const std::string&)> log)
    : http_(http), cache_(cache), repoId_(std::move(repoId)), endpoint_(std::move(endpoint)), log_(std::move(log)) {}

// Compares sizes without hashing: fetch gives a blob its final name only after check has passed.
bool BlobFetcher::isCached(const RemoteFile& file) const {
    const auto size = sizeOf(cache_.blob(*file.etag));
    return size >= 0 && (!file.size || size == *file.size);
}

void BlobFetcher::fetch(const RemoteFile& file, DownloadProgress& progress, const ProgressHandler& handler) const {
    // Held until fetch returns, so the partial file has one writer through transfer, check and
    // rename.
    const FileLock lock(cache_.lockFile(*file.etag));
    // Another process may have brought it while this one waited for the lock.
    if (isCached(file)) {
        progress.completedBytes += file.size.value_or(0);
        report(handler, progress);
        return;
    }
    removeFile(cache_.blob(*file.etag));  // one of another size is not this file
    log_("Downloading " + file.url);
    check(file, transfer(file, progress, handler));
    std::error_code error;
    // Both names lie in the same directory, so the rename swaps the whole file in at once and
    // readers never meet a half-written blob.
    fs::rename(cache_.incompleteBlob(*file.etag), cache_.blob(*file.etag), error);
    if (error) throw HubError(HubError::Case::fileSystem, "Cannot store " + describe(file) + ": " + error.message());
}

std::optional<std::string> BlobFetcher::transfer(const RemoteFile& file, DownloadProgress& progress,
                                                 const ProgressHandler& handler) const {
    const auto partial = cache_.incompleteBlob(*file.etag);
    // A missing partial file gives -1, which becomes offset 0 and a request without a range.
    std::int64_t offset = std::max<std::int64_t>(0, sizeOf(partial));
    if (file.size && offset > *file.size) {
        removeFile(partial);
        offset = 0;
    }
    progress.completedBytes += offset;
    // An empty file (size 0, offset 0) must not return here, since its .incomplete file may not
    // exist yet; the PartialBlob below creates it.
    if (file.size && offset == *file.size && offset > 0) return std::nullopt;  // every byte is there: the check decides
    if (offset > 0) log_("Resuming " + file.name + " after " + std::to_string(offset) + " bytes");

    PartialBlob blob(partial, offset, file.size, digestKindOf(*file.etag), describe(file));
    HttpResponse response;
    try {
        response = http_.download(file.url, offset, [&](std::string_view chunk, long status) {
            const auto before = blob.written();
            blob.receive(chunk, status);
            // The difference can be negative. If 100 bytes were kept and the hub starts over with
            // a chunk of 30, written() goes from 100 to 30 and the 70 bytes lost are taken off
            // again, while transferredBytes still grows by 30.
            progress.completedBytes += blob.written() - before;
            progress.transferredBytes += static_cast<std::int64_t>(chunk.size());
            report(handler, progress);
        });
    } catch (const HubError& failure) {
        // Bytes are kept for a resume after a network failure or a short answer. Too many bytes,
        // or an error of another kind such as a failed write, make the partial file worthless.
        if (blob.overflowed() || (failure.errorCase() != HubError::Case::network &&
                                  failure.errorCase() != HubError::Case::incompleteDownload)) {
            blob.discard();
            throw;
        }
        // Nothing was kept and nothing arrived, so the message speaks of reaching the hub and no
        // empty file is left behind.
        if (blob.written() == 0) {
            blob.discard();
            throw HubError(HubError::Case::network, "Cannot reach the hub at " + endpoint_ + " (" + failure.what() + ")");
        }
        throw HubError(HubError::Case::incompleteDownload,
                       "The download of " + describe(file) + " from " + endpoint_ + " broke off after " +
                           std::to_string(blob.written()) + " of " + (file.size ? std::to_string(*file.size) : "?") +
                           " bytes (" + failure.what() + "); the next try resumes there");
    }
    blob.close();
    // The hub has no bytes from this offset on. That happens when no size is listed and the kept
    // part is already whole: with 100 of 100 bytes, the request begins at byte 100. The kept bytes
    // are dropped and uncounted, and the repeated call starts at offset 0, so it cannot come back
    // here.
    if (response.status == rangeNotSatisfiable && offset > 0) {
        blob.discard();
        progress.completedBytes -= offset;
        return transfer(file, progress, handler);
    }
    checkAnswer(response, {endpoint_, describe(file), http_.sendsToken()});
    return blob.digest();
}

// Passes the partial file or deletes it and throws. The size comes first because it is cheap and
// gives the clearer message; an etag that is no known hash leaves it as the only test.
void BlobFetcher::check(const RemoteFile& file, std::optional<std::string> digest) const {
    const auto partial = cache_.incompleteBlob(*file.etag);
    const auto size = sizeOf(partial);
    if (file.size && size != *file.size) {
        removeFile(partial);
        throw HubError(HubError::Case::incompleteDownload, "The download of " + describe(file) + " has " +
                                                               std::to_string(size) + " bytes, the hub lists " +
                                                               std::to_string(*file.size) + "; it was discarded");
    }
    const auto kind = digestKindOf(*file.etag);
    if (!kind) {
        log_("No hash to check " + file.name + " against: its etag is " + *file.etag);
        return;
    }
    // No digest came along when every byte was already there or no size was listed. The file is
    // then read once in full, with its size on disk standing in the git header.
    if (!digest) {
        ContentDigest wholeFile(*kind, size);
        wholeFile.addFile(partial, size);
        digest = wholeFile.finish();
    }
    const auto& actual = *digest;
    if (actual != *file.etag) {
        removeFile(partial);
        throw HubError(HubError::Case::checksumMismatch,
                       "The download of " + describe(file) + " is not the file the hub lists (" +
                           (*kind == DigestKind::sha256 ? "SHA-256 " : "git blob id ") + actual + " instead of " +
                           *file.etag + "); it was discarded");
    }
}

std::string BlobFetcher::describe(const RemoteFile& file) const { return file.name + " of " + repoId_; }

}  // namespace Platform::Hub
