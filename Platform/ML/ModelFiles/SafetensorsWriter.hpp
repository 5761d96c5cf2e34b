#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML::ModelFiles {

// Collects tensors and writes them as one safetensors file, each tensor's data 64-byte aligned so
// that a reader can use the mapping in place.
class SafetensorsWriter {
public:
    void add(std::string name, std::span<const Float16> values, MultiArray::Shape shape);
    void add(std::string name, std::span<const float> values, MultiArray::Shape shape);
    void add(std::string name, std::span<const std::int8_t> values, MultiArray::Shape shape);

    // Throws std::runtime_error naming the file when it cannot be written.
    void write(const std::filesystem::path& file) const;

private:
    struct Tensor {
        std::string name;
        std::string dtype;
        MultiArray::Shape shape;
        std::vector<std::byte> bytes;
    };

    void add(std::string name, std::string dtype, std::span<const std::byte> bytes, std::size_t elementCount,
             MultiArray::Shape shape);

    std::vector<Tensor> tensors_;
};

}  // namespace Platform::ML::ModelFiles
