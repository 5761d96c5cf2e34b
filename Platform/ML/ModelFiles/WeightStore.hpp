#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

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
    // A matrix (rows × columns) stored rounded to int8 ("I8"), with its scales, one per row, in the
    // tensor named scaleName(name); nothing when the matrix is stored otherwise. Throws ModelLoadError
    // when the tensor is missing or misshapen, or its scales are.
    std::optional<Primitives::Int8Matrix> int8(std::string_view name, const MultiArray::Shape& shape);

    static std::string scaleName(std::string_view name) { return std::string(name) + "_scale"; }

    const std::filesystem::path& path() const { return file_.path(); }

    // Gives the memory of tensor values handed out by halves() back to the system, once converted
    // into another form: the pages of the mapping leave the process's resident set (reading them again
    // maps them back in from the file), a converted copy is freed.
    void release(std::span<const std::byte> values);

private:
    const TensorEntry& entry(std::string_view name, const MultiArray::Shape& shape) const;

    SafetensorsFile file_;
    std::deque<std::vector<Float16>> converted_;
};

}  // namespace Platform::ML::ModelFiles
