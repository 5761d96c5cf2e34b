/*
 * Settles at construction how a result can reach the path a user named, then writes it that way.
 * The constructor inspects the path and either refuses it, keeps the default of replacing the file
 * whole, or switches to writing in place. write() follows that choice later. Since the path may
 * change between the two calls, an in-place write checks the opened descriptor again before any
 * byte goes out.
 */
#include "tools/sablon/OutputTarget.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <CLI/CLI.hpp>

#include "Sablon/ResultWriters/AtomicFile.hpp"
#include "tools/sablon/PrintableText.hpp"

namespace tools::sablon {

namespace fs = std::filesystem;

namespace {

// The default code reads errno at each call, so the call must directly follow the failed system
// call. A caller whose errno says nothing passes its own code, as requireSpecial does.
[[noreturn]] void throwError(const std::string& what, const fs::path& path, int code = errno) {
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// A descriptor closed when it goes, its close checked by whoever finishes with it.
class WriteDescriptor {
public:
    // Without O_CREAT or O_TRUNC a path that has vanished fails here, and a regular file that took
    // its place is still whole when requireSpecial looks. Opening a FIFO waits until something
    // reads from it.
    explicit WriteDescriptor(const fs::path& path)
        : path_(path), descriptor_(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) {
        if (descriptor_ < 0) throwError("cannot open file", path_);
    }
    ~WriteDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    WriteDescriptor(const WriteDescriptor&) = delete;
    WriteDescriptor& operator=(const WriteDescriptor&) = delete;

    // What was checked may have become a regular file since, which writing in place would overwrite.
    void requireSpecial() const {
        struct stat file {};
        if (::fstat(descriptor_, &file) != 0) throwError("cannot read file status", path_);
        if (S_ISREG(file.st_mode)) throwError("cannot write file in place", path_, EEXIST);
    }
    void write(std::string_view contents) const {
        while (!contents.empty()) {
            // One call may take only part of the bytes: 4096 of 10000 leaves 5904 for the next
            // round.
            const ssize_t written = ::write(descriptor_, contents.data(), contents.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throwError("cannot write file", path_);
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void close() {
        const int status = ::close(descriptor_);
        // Cleared before the status is judged, so that the destructor does not close the same
        // number again when throwError unwinds.
        descriptor_ = -1;
        if (status != 0) throwError("cannot close file", path_);
    }

private:
    fs::path path_;
    int descriptor_;
};

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const fs::path& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return std::nullopt;
    return FileIdentity{file.st_dev, file.st_ino};
}

OutputTarget::OutputTarget(fs::path named, const std::string& option) : named_(std::move(named)), written_(named_) {
    const auto refuse = [&](const std::string& why) {
        throw CLI::ValidationError(option, "cannot write " + printable(named_.string()) + ": " + why);
    };
    struct stat file {};
    // Nothing there yet: a new file, or a path whose folder the writability check judges.
    if (::lstat(named_.c_str(), &file) != 0) return;
    if (S_ISLNK(file.st_mode)) {
        if (::stat(named_.c_str(), &file) != 0) refuse("it is a symbolic link to nothing that exists");
        if (S_ISREG(file.st_mode)) {
            std::error_code error;
            // Both sides are made canonical, so a folder that is itself reached through a link
            // still compares equal. A link to result.txt beside it passes; one to
            // ../other/result.txt is refused.
            const auto target = fs::canonical(named_, error);
            const auto folder = fs::canonical(fs::absolute(named_).parent_path(), error);
            if (error || target.parent_path() != folder) {
                refuse("it is a symbolic link to " + printable(target.string()) +
                       ", outside its folder; name that file to write it (- writes standard output)");
            }
            // Replacing the named path would put a regular file where the link is; writing to its
            // target keeps the link.
            written_ = target;
            return;
        }
    }
    if (S_ISREG(file.st_mode)) return;
    if (S_ISDIR(file.st_mode)) refuse("it is a folder");
    if (!S_ISCHR(file.st_mode) && !S_ISFIFO(file.st_mode)) {
        refuse("it is neither a file, a character device nor a FIFO");
    }
    // Also reached through a link to a device or FIFO, because `file` then holds the status of
    // what the link leads to.
    way_ = Way::inPlace;
}

void OutputTarget::write(std::string_view contents) const {
    if (way_ == Way::replace) {
        ::Sablon::writeAtomically(written_, contents);
        return;
    }
    WriteDescriptor descriptor(written_);
    descriptor.requireSpecial();
    descriptor.write(contents);
    descriptor.close();
}

}  // namespace tools::sablon
