#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Platform::Files {

// A file that cannot be opened or read; the message is the reason alone, for the caller to put in
// its own error with the file's role.
class FileAccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A regular file open for reading. Opening never waits: a FIFO, socket or device in the file's place
// is refused instead of blocking the caller until a writer appears.
class RegularFile {
public:
    // Throws FileAccessError when the file cannot be opened or is not a regular file.
    explicit RegularFile(const std::filesystem::path& file);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int descriptor() const { return descriptor_; }
    std::size_t size() const { return size_; }

    // The whole content; throws FileAccessError when reading fails.
    std::string readAll() const;

private:
    int descriptor_ = -1;
    std::size_t size_ = 0;
};

}  // namespace Platform::Files
