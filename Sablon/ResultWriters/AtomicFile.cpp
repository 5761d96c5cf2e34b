/*
 * Writes a file through a hidden sibling with a random name, owned by TemporaryFile from creation
 * to rename. The calls must run in the order construct, write, commit. An exception on the way
 * leaves the file uncommitted, and the destructor then closes and removes it.
 */
#include "Sablon/ResultWriters/AtomicFile.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "FendralCore/Utilities/UUID.hpp"

namespace Sablon {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// An open file descriptor that is closed, and its file removed, unless it was committed.
class TemporaryFile {
public:
    // The file is created in the target's own folder because rename cannot move a file between
    // file systems.
    explicit TemporaryFile(const std::filesystem::path& target)
        : path_(target.parent_path() / ("." + target.filename().string() + "." +
                                        FendralCore::UUID::random().uuidString() + ".tmp")) {
        // 0666 lets the process umask decide the permissions, as for any newly written file.
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A throwing constructor skips the destructor, so nothing is unlinked here.
        if (descriptor_ < 0) throwErrno("cannot create file", target);
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!committed_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view contents) {
        while (!contents.empty()) {
            const ssize_t written = ::write(descriptor_, contents.data(), contents.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throwErrno("cannot write file", path_);
            // A write may take only part of the bytes; the loop goes on with the rest.
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void commit(const std::filesystem::path& target) {
        // Flushed before the rename, so the target name does not come to stand for data still
        // unwritten.
        if (::fsync(descriptor_) != 0) throwErrno("cannot flush file", path_);
        const int status = ::close(descriptor_);
        // Cleared before the status is checked, so the destructor cannot close the same descriptor
        // twice.
        descriptor_ = -1;
        if (status != 0) throwErrno("cannot close file", path_);
        if (::rename(path_.c_str(), target.c_str()) != 0) throwErrno("cannot replace file", target);
        committed_ = true;
    }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool committed_ = false;
};

}  // namespace

void writeAtomically(const std::filesystem::path& target, std::string_view contents) {
    TemporaryFile file(target);
    file.write(contents);
    file.commit(target);
}

}  // namespace Sablon
