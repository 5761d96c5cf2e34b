#pragma once

#include <cstdint>
#include <span>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// Copies the n positions of [1, C, 1, n] key and value slices into [1, E, 1, L] caches at positions
// insertAtIndex … insertAtIndex + n − 1 of the first C channels, bit for bit. Throws std::out_of_range
// when the slices do not fit the caches there, or the two slices differ in shape.
void updateKVCache(Platform::ML::MultiArray& keyTensor, const Platform::ML::MultiArray& keySlice,
                   Platform::ML::MultiArray& valueTensor, const Platform::ML::MultiArray& valueSlice,
                   std::int64_t insertAtIndex);

// Copies a [1, W] alignment row into row insertAtIndex + 1 of the [L, W] alignment weights; row 0 stays
// for the start-of-transcript position. Throws std::out_of_range when the row does not fit.
void updateAlignmentWeights(Platform::ML::MultiArray& alignmentTensor, const Platform::ML::MultiArray& alignmentSlice,
                            std::int64_t insertAtIndex);

// The same for the first W values of a row held elsewhere.
void updateAlignmentWeights(Platform::ML::MultiArray& alignmentTensor, std::span<const Platform::ML::Float16> row,
                            std::int64_t insertAtIndex);

}  // namespace Sablon
