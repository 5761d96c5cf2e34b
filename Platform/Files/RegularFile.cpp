#include "Platform/Files/RegularFile.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Files {
namespace {

std::string withReason(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

}  // namespace

// O_NONBLOCK makes the open of a FIFO return at once; the type is then checked on the descriptor
// itself, so a file swapped in between cannot slip through.
RegularFile::RegularFile(const std::filesystem::path& file)
    : descriptor_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (descriptor_ < 0) throw FileAccessError(withReason("the file cannot be opened"));
    struct stat status{};
    if (::fstat(descriptor_, &status) != 0) {
        const auto message = withReason("the file cannot be examined");
        ::close(descriptor_);
        throw FileAccessError(message);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor_);
        throw FileAccessError("not a regular file");
    }
    size_ = static_cast<std::size_t>(status.st_size);
}

RegularFile::~RegularFile() { ::close(descriptor_); }

std::string RegularFile::readAll() const {
    std::string content(size_, '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const auto count = ::pread(descriptor_, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw FileAccessError(withReason("the file cannot be read"));
        if (count == 0) break;  // shortened while being read
        done += static_cast<std::size_t>(count);
    }
    content.resize(done);
    return content;
}

}  // namespace Platform::Files
