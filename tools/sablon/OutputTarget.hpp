#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tools::sablon {

// A file as the system knows it, whatever name or link leads to it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;

    // The file a path leads to, links followed; nothing when there is none.
    static std::optional<FileIdentity> of(const std::filesystem::path& path);
};

// A path a result is written to, as the user named it. A new or regular file is replaced whole through
// a temporary sibling; a character device or FIFO (/dev/null, a named pipe, /dev/stdout on a pipe) is
// written in place, since replacing it would put a regular file where the device was. A link within its
// folder is followed to the file it names; one that leads elsewhere is refused, as are folders, block
// devices and sockets.
class OutputTarget {
public:
    // Throws CLI::ValidationError for `option` when the path cannot take a result.
    OutputTarget(std::filesystem::path named, const std::string& option);

    const std::filesystem::path& named() const { return named_; }
    // The file the target already is, if it exists.
    std::optional<FileIdentity> existing() const { return FileIdentity::of(named_); }

    // Whether a result replaces the file whole (a new or regular file), rather than writing in place.
    bool replacesFile() const { return way_ == Way::replace; }
    // Throws std::filesystem::filesystem_error when the bytes cannot all be written.
    void write(std::string_view contents) const;

private:
    enum class Way { replace, inPlace };

    std::filesystem::path named_;
    // Where the bytes go: the named path, or the file a link within its folder names.
    std::filesystem::path written_;
    Way way_ = Way::replace;
};

}  // namespace tools::sablon
