#pragma once

#include <deque>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"

namespace Platform::ML::ModelFiles {

// Hands out a model's weights in the precision each computation wants. Half-precision tensors are
// used in place in the mapping when they can be; anything converted is kept alive by the store.
class WeightStore {
public:
    // Throws ModelLoadError naming the file (see SafetensorsFile).
    explicit WeightStore(const std::filesystem::path& file);

    // Each throws ModelLoadError when the tensor is missing, misshapen or neither F16 nor F32.
    std::vector<float> floats(std::string_view name, const MultiArray::Shape& shape) const;
    std::span<const Float16> halves(std::string_view name, const MultiArray::Shape& shape);

    const std::filesystem::path& path() const { return file_.path(); }

private:
    const TensorEntry& entry(std::string_view name, const MultiArray::Shape& shape) const;

    SafetensorsFile file_;
    std::deque<std::vector<Float16>> converted_;
};

}  // namespace Platform::ML::ModelFiles
