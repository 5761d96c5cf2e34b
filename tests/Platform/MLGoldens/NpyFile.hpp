#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/ML/Float16.hpp"

// One array of a gzip-compressed .npy file (version 1, little-endian, C order), as the NumPy
// reference writes its goldens.
struct NpyArray {
    std::string descr;  // "<f2" or "<i4"
    std::vector<std::int64_t> shape;
    std::vector<unsigned char> bytes;

    // Throws std::runtime_error naming the file when it cannot be read or is not such a file.
    static NpyArray readGzip(const std::filesystem::path& file);

    std::int64_t count() const;
    // Throw std::runtime_error when the array holds another element type.
    std::vector<float> halvesAsFloats() const;
    std::vector<std::int32_t> int32s() const;
};
