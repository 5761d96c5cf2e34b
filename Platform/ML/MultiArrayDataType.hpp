#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace Platform::ML {

// Element types of a multi-array; `float64` is the platform's `double`.
enum class MultiArrayDataType { float16, float32, float64, int32 };

std::size_t elementSize(MultiArrayDataType dataType);

// "float16", "float32", "float64", "int32": the names used in model.json.
std::string_view name(MultiArrayDataType dataType);
std::optional<MultiArrayDataType> multiArrayDataTypeNamed(std::string_view name);

}  // namespace Platform::ML
