/*
 * Serialises work on a blob between processes: the constructor waits for an flock on the lock file
 * and the destructor gives it up, leaving the file in place.
 */
#include "Platform/Hub/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {

FileLock::FileLock(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
        throw HubError(HubError::Case::fileSystem, "Cannot open the lock file " + path.string() + ": " + std::strerror(errno));
    }
    int result = 0;
    // A signal can interrupt the wait without the lock being had, so the call is repeated.
    do {
        result = ::flock(descriptor_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Copied before close, which may change errno. The descriptor is closed by hand because a
        // throwing constructor runs no destructor.
        const std::string reason = std::strerror(errno);
        ::close(descriptor_);
        throw HubError(HubError::Case::fileSystem, "Cannot lock " + path.string() + ": " + reason);
    }
}

FileLock::~FileLock() {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

}  // namespace Platform::Hub
