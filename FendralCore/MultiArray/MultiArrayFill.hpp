#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace FendralCore {

// Σ index[i] × strides[i] over the positions both lists have; 0 when either is empty. Throws
// std::overflow_error instead of wrapping around.
std::int64_t linearOffset(std::span<const std::int64_t> index, std::span<const std::int64_t> strides);

// The same with the array's own strides.
std::int64_t linearOffset(const Platform::ML::MultiArray& array, std::span<const std::int64_t> index);

// Throws std::out_of_range when the offset lies outside the array's elements.
void requireElementOffset(const Platform::ML::MultiArray& array, std::int64_t offset);

// Stores the value at every index tuple, addressed through the array's strides. The value's type
// must be the array's element type (std::logic_error otherwise).
template <typename Value>
void fill(Platform::ML::MultiArray& array, const std::vector<Platform::ML::MultiArray::Shape>& indexes,
          Value value) {
    const Platform::ML::MultiArray::Shape strides = array.strides();
    Value* elements = array.mutableDataPointer<Value>();
    for (const auto& index : indexes) {
        const std::int64_t offset = linearOffset(index, strides);
        requireElementOffset(array, offset);
        elements[offset] = value;
    }
}

// Writes the value at positions [begin, end) of the last dimension of a [1, 1, N] half-precision
// array. Throws std::invalid_argument for another shape or a range outside 0..N.
void fillLastDimension(Platform::ML::MultiArray& array, std::int64_t begin, std::int64_t end,
                       Platform::ML::Float16 value);

}  // namespace FendralCore
