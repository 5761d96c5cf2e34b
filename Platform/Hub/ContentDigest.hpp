#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Hub {

// How the hub names a file's content: large (LFS) files by the SHA-256 of their bytes, the others by
// their git blob id (SHA-1 of "blob <size>\0" and the bytes).
enum class DigestKind { sha256, gitBlobSha1 };

// The kind an etag names: 64 hex digits a SHA-256, 40 a git blob id; nothing for any other etag.
std::optional<DigestKind> digestKindOf(std::string_view etag);

// Hashes a file's bytes as they arrive.
class ContentDigest {
public:
    // `size` is the whole file's, which a git blob id covers before the bytes.
    ContentDigest(DigestKind kind, std::int64_t size);
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void add(std::string_view bytes);
    // Adds the first `length` bytes of a file; throws HubError when it cannot be read.
    void addFile(const std::filesystem::path& file, std::int64_t length);
    // Lower-case hex digest; the digest takes no bytes after this.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace Platform::Hub
