/*
 * Maps element types to their byte sizes, and to text names and back. Both name lookups scan one
 * table, so a type added there is known in both directions, while the sizes come from a separate
 * switch that has to be extended with it.
 */
#include "Platform/ML/MultiArrayDataType.hpp"

#include <array>
#include <utility>

namespace Platform::ML {

namespace {

constexpr std::array<std::pair<MultiArrayDataType, std::string_view>, 4> names{{
    {MultiArrayDataType::float16, "float16"},
    {MultiArrayDataType::float32, "float32"},
    {MultiArrayDataType::float64, "float64"},
    {MultiArrayDataType::int32, "int32"},
}};

}  // namespace

std::size_t elementSize(MultiArrayDataType dataType) {
    switch (dataType) {
        case MultiArrayDataType::float16: return 2;
        case MultiArrayDataType::float32: return 4;
        case MultiArrayDataType::float64: return 8;
        case MultiArrayDataType::int32: return 4;
    }
    // Reached only by a value outside the enumeration, which then has a byte count of 0.
    return 0;
}

std::string_view name(MultiArrayDataType dataType) {
    for (const auto& [type, typeName] : names) {
        if (type == dataType) return typeName;
    }
    return "unknown";
}

std::optional<MultiArrayDataType> multiArrayDataTypeNamed(std::string_view name) {
    for (const auto& [type, typeName] : names) {
        if (typeName == name) return type;
    }
    return std::nullopt;
}

}  // namespace Platform::ML
