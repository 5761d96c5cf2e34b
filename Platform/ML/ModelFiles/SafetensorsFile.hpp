#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ML/ModelFiles/MappedFile.hpp"
#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML::ModelFiles {

struct TensorEntry {
    std::string dtype;  // "F16", "F32", ... as in the file
    MultiArray::Shape shape;
    std::span<const std::byte> bytes;  // inside the mapping, checked against the file's size
};

// A memory-mapped safetensors file whose header has been checked in full: every tensor's dtype is
// known, its offsets lie inside the data section, and its byte count matches its shape.
class SafetensorsFile {
public:
    // Throws ModelLoadError naming the file for a missing, truncated or inconsistent file.
    explicit SafetensorsFile(const std::filesystem::path& file);

    const std::filesystem::path& path() const { return file_.path(); }
    std::vector<std::string> names() const;
    std::optional<std::reference_wrapper<const TensorEntry>> find(std::string_view name) const;
    // Throws ModelLoadError when the tensor is missing or its shape differs from `expectedShape`.
    const TensorEntry& tensor(std::string_view name, const MultiArray::Shape& expectedShape) const;

private:
    MappedFile file_;
    std::map<std::string, TensorEntry, std::less<>> tensors_;
};

}  // namespace Platform::ML::ModelFiles
