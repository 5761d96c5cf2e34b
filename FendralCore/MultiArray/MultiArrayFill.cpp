/*
 * Converts index tuples to element offsets through strides, and writes half-precision values over
 * a range of the last dimension. linearOffset guards only against overflow, so its result can
 * still be negative or too large; requireElementOffset compares it with the element count and has
 * to come before a write.
 */
#include "FendralCore/MultiArray/MultiArrayFill.hpp"

#include <algorithm>

namespace FendralCore {

using Platform::ML::MultiArray;

std::int64_t linearOffset(std::span<const std::int64_t> index, std::span<const std::int64_t> strides) {
    // Positions beyond the shorter list do not count: index [1, 2] with strides [12, 4, 1] gives 1
    // × 12 + 2 × 4 = 20.
    const std::size_t positions = std::min(index.size(), strides.size());
    std::int64_t offset = 0;
    for (std::size_t position = 0; position < positions; ++position) {
        std::int64_t term = 0;
        if (__builtin_mul_overflow(index[position], strides[position], &term) ||
            __builtin_add_overflow(offset, term, &offset)) {
            throw std::overflow_error("linearOffset: the offset overflows 64 bits");
        }
    }
    return offset;
}

std::int64_t linearOffset(const MultiArray& array, std::span<const std::int64_t> index) {
    return linearOffset(index, array.strides());
}

void requireElementOffset(const MultiArray& array, std::int64_t offset) {
    if (offset < 0 || offset >= array.count()) {
        throw std::out_of_range("element offset " + std::to_string(offset) + " outside an array of " +
                                std::to_string(array.count()) + " elements");
    }
}

void fillLastDimension(MultiArray& array, std::int64_t begin, std::int64_t end, Platform::ML::Float16 value) {
    const auto& shape = array.shape();
    if (shape.size() != 3 || shape[0] != 1 || shape[1] != 1) {
        throw std::invalid_argument("fillLastDimension needs an array of shape [1, 1, N]");
    }
    if (begin < 0 || end > shape[2] || begin > end) {
        throw std::invalid_argument("fillLastDimension: range " + std::to_string(begin) + "..<" +
                                    std::to_string(end) + " outside 0..<" + std::to_string(shape[2]));
    }
    // An empty range, which may also sit at N, returns before the data pointer is requested.
    if (begin == end) return;
    const std::int64_t stride = array.strides()[2];
    Platform::ML::Float16* elements = array.mutableDataPointer<Platform::ML::Float16>();
    // Neighbours in the last dimension may lie apart in memory: with stride 2, the range [1, 3)
    // writes elements 2 and 4.
    for (std::int64_t position = begin; position < end; ++position) elements[position * stride] = value;
}

}  // namespace FendralCore
