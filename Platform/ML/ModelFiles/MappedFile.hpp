#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace Platform::ML::ModelFiles {

// A read-only memory mapping of a whole file, unmapped on destruction.
class MappedFile {
public:
    // Throws ModelLoadError naming the file when it cannot be opened or mapped, or is not a regular
    // file (a FIFO in its place is refused, not waited on).
    explicit MappedFile(const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {data_, size_}; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace Platform::ML::ModelFiles
