/*
 * Writes the output of a decoding step into the long-lived caches and alignment weights. Each
 * public function checks types, shapes and the insertion index before it touches any memory, then
 * copies raw half-precision values using the destination's strides. Because both cache slices are
 * checked first, a throw leaves the key and value caches unchanged.
 */
#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"

#include <cstring>
#include <stdexcept>

#include "Platform/ML/Float16.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

namespace {

bool isCacheShaped(const MultiArray& array) {
    const auto& shape = array.shape();
    return array.dataType() == Platform::ML::MultiArrayDataType::float16 && shape.size() == 4 && shape[0] == 1 &&
           shape[2] == 1;
}

void requireFit(bool fits, const char* what) {
    if (!fits) throw std::out_of_range(what);
}

// Channel by channel: each channel's positions are contiguous runs in both arrays.
void copySlice(MultiArray& tensor, const MultiArray& slice, std::int64_t insertAtIndex) {
    // The loop runs over the slice's channels, so cache channels beyond them keep their old
    // values.
    const std::int64_t channels = slice.shape()[1];
    const std::int64_t positions = slice.shape()[3];
    const auto& tensorStrides = tensor.strides();
    const auto& sliceStrides = slice.strides();
    auto* destination = tensor.mutableDataPointer<Float16>();
    const auto* source = slice.dataPointer<Float16>();
    for (std::int64_t channel = 0; channel < channels; ++channel) {
        // Strides turn channel and position into a flat offset, since slice and cache differ in
        // length: with compact arrays and a cache of 224 positions, channel 2 at index 5 starts at
        // 2 * 224 + 5 = 453.
        std::memcpy(destination + channel * tensorStrides[1] + insertAtIndex * tensorStrides[3],
                    source + channel * sliceStrides[1], static_cast<std::size_t>(positions) * sizeof(Float16));
    }
}

}  // namespace

void updateKVCache(MultiArray& keyTensor, const MultiArray& keySlice, MultiArray& valueTensor,
                   const MultiArray& valueSlice, std::int64_t insertAtIndex) {
    // The value slice needs no shape test of its own, as it must equal the key slice, which is
    // tested.
    requireFit(isCacheShaped(keyTensor) && isCacheShaped(valueTensor) && isCacheShaped(keySlice) &&
                   keySlice.shape() == valueSlice.shape() && keySlice.dataType() == valueSlice.dataType() &&
                   keyTensor.shape() == valueTensor.shape(),
               "updateKVCache: caches and slices must be float16 [1, C, 1, n] arrays of matching shapes");
    const std::int64_t positions = keySlice.shape()[3];
    // The end is exclusive: a one-position slice fits a cache of 224 positions at index 223, but
    // not at 224.
    requireFit(keySlice.shape()[1] <= keyTensor.shape()[1] && insertAtIndex >= 0 &&
                   insertAtIndex + positions <= keyTensor.shape()[3],
               "updateKVCache: the slice does not fit the cache at the insertion index");
    copySlice(keyTensor, keySlice, insertAtIndex);
    copySlice(valueTensor, valueSlice, insertAtIndex);
}

void updateAlignmentWeights(MultiArray& alignmentTensor, const MultiArray& alignmentSlice, std::int64_t insertAtIndex) {
    const auto& sliceShape = alignmentSlice.shape();
    // Only what is needed to read the first row as Float16 is checked here; the overload called
    // below checks width and index.
    requireFit(alignmentSlice.dataType() == Platform::ML::MultiArrayDataType::float16 && sliceShape.size() == 2 &&
                   sliceShape[0] >= 1,
               "updateAlignmentWeights: the row does not fit the alignment weights");
    updateAlignmentWeights(alignmentTensor,
                           std::span(alignmentSlice.dataPointer<Float16>(), static_cast<std::size_t>(sliceShape[1])),
                           insertAtIndex);
}

void updateAlignmentWeights(MultiArray& alignmentTensor, std::span<const Float16> row, std::int64_t insertAtIndex) {
    const auto& tensorShape = alignmentTensor.shape();
    // The row may be wider than the weights, and the excess is ignored. As the target is one row
    // further on, the last valid index for 224 rows is 222.
    requireFit(alignmentTensor.dataType() == Platform::ML::MultiArrayDataType::float16 && tensorShape.size() == 2 &&
                   static_cast<std::int64_t>(row.size()) >= tensorShape[1] && insertAtIndex >= 0 &&
                   insertAtIndex + 1 < tensorShape[0],
               "updateAlignmentWeights: the row does not fit the alignment weights");
    auto* destination = alignmentTensor.mutableDataPointer<Float16>();
    std::memcpy(destination + (insertAtIndex + 1) * alignmentTensor.strides()[0], row.data(),
                static_cast<std::size_t>(tensorShape[1]) * sizeof(Float16));
}

}  // namespace Sablon
