#pragma once

#include <filesystem>

namespace Platform::Hub {

// An exclusive flock(2) on a lock file, held for the object's life. The hub's Python client locks
// its blobs the same way, so the two never write one blob at once.
class FileLock {
public:
    // Blocks until the lock is had; throws HubError when the lock file cannot be made.
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace Platform::Hub
