/*
 * Maps a whole file read-only and owns the mapping until it is destroyed or moved from. A null
 * data pointer means there is nothing to unmap, which covers both empty files and moved-from
 * objects.
 */
#include "Platform/ML/ModelFiles/MappedFile.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#include "Platform/Files/RegularFile.hpp"
#include "Platform/ML/ModelError.hpp"

namespace Platform::ML::ModelFiles {

MappedFile::MappedFile(const std::filesystem::path& file) : path_(file) {
    try {
        const Files::RegularFile opened(file);
        size_ = opened.size();
        // mmap refuses a zero length, so an empty file keeps null data and size 0.
        if (size_ == 0) return;
        void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, opened.descriptor(), 0);
        if (mapping == MAP_FAILED) throw ModelLoadError(file, std::string("cannot map: ") + std::strerror(errno));
        // A mapping stays valid after its descriptor is closed, so it does not depend on `opened`.
        data_ = static_cast<const std::byte*>(mapping);
    } catch (const Files::FileAccessError& error) {
        throw ModelLoadError(file, error.what());
    }
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)), data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address is overwritten, or it could never be
        // unmapped.
        if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
        path_ = std::move(other.path_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace Platform::ML::ModelFiles
