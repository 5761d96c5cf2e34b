/*
 * Allocates the arrays a decoder call reads and keeps its two masks in step with the position
 * being decoded. The update mask marks the one position to be written next, while the padding mask
 * opens that position and those before it. Call reset() to set the starting position, then
 * advanceMasks() once for each processed position, in order.
 */
#include "Sablon/TextDecoder/DecodingInputs.hpp"

#include <stdexcept>
#include <string>

#include "FendralCore/MultiArray/MultiArrayCreation.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;

namespace {

MultiArray halfArray(const MultiArray::Shape& shape, float initialValue) {
    return FendralCore::initMultiArray(shape, MultiArrayDataType::float16, static_cast<Float16>(initialValue));
}

MultiArray uninitialisedHalfArray(const MultiArray::Shape& shape) {
    // Anything but a Float16 initial value leaves the array as allocated.
    return FendralCore::initMultiArray(shape, MultiArrayDataType::float16, nullptr);
}

MultiArray intArray(const MultiArray::Shape& shape, std::int32_t initialValue) {
    return FendralCore::initMultiArray(shape, MultiArrayDataType::int32, initialValue);
}

}  // namespace

DecodingInputs::DecodingInputs(std::vector<std::int64_t> initialPrompt, std::int64_t kvCacheEmbedDim,
                               std::int64_t kvCacheMaxSequenceLength, std::int64_t windowSize)
    : initialPrompt(std::move(initialPrompt)),
      inputIds(intArray({1}, 0)),
      cacheLength(intArray({1}, 0)),
      keyCache(halfArray({1, kvCacheEmbedDim, 1, kvCacheMaxSequenceLength}, 0)),
      valueCache(halfArray({1, kvCacheEmbedDim, 1, kvCacheMaxSequenceLength}, 0)),
      alignmentWeights(halfArray({kvCacheMaxSequenceLength, windowSize}, 0)),
      kvCacheUpdateMask(intArray({1, kvCacheMaxSequenceLength}, 0)),
      decoderKeyPaddingMask(halfArray({1, kvCacheMaxSequenceLength}, masked)),
      prefillKeyCache(uninitialisedHalfArray({1, kvCacheEmbedDim, 1, kvCacheMaxSequenceLength})),
      prefillValueCache(uninitialisedHalfArray({1, kvCacheEmbedDim, 1, kvCacheMaxSequenceLength})) {
    // A fresh object starts at position 0, the same state as reset(0, ...) gives.
    kvCacheUpdateMask.setValueAt(0, 1.0);
    decoderKeyPaddingMask.setValueAt(0, attendable);
}

void DecodingInputs::reset(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext) {
    // The prefilled size must stay below the context, because the position right after the
    // prefilled entries is the next one to be written.
    if (prefilledCacheSize < 0 || prefilledCacheSize >= maxTokenContext || maxTokenContext > maxSequenceLength()) {
        throw std::out_of_range("reset: prefilled size " + std::to_string(prefilledCacheSize) + " and context " +
                                std::to_string(maxTokenContext) + " do not fit a cache of " +
                                std::to_string(maxSequenceLength()));
    }
    cacheLength.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(prefilledCacheSize);
    auto* padding = decoderKeyPaddingMask.mutableDataPointer<Float16>();
    auto* update = kvCacheUpdateMask.mutableDataPointer<std::int32_t>();
    // With 3 prefilled entries, positions 0 to 3 become attendable and only position 3 is marked
    // for update. Cache contents are not cleared; the padding mask hides what is left there. Mask
    // entries from maxTokenContext on keep their values.
    for (std::int64_t position = 0; position < maxTokenContext; ++position) {
        padding[position] = static_cast<Float16>(position <= prefilledCacheSize ? attendable : masked);
        update[position] = position == prefilledCacheSize ? 1 : 0;
    }
}

void DecodingInputs::advanceMasks(std::int64_t position) {
    if (position < 0 || position >= maxSequenceLength()) {
        throw std::out_of_range("advanceMasks: position " + std::to_string(position) + " outside the cache");
    }
    auto* padding = decoderKeyPaddingMask.mutableDataPointer<Float16>();
    auto* update = kvCacheUpdateMask.mutableDataPointer<std::int32_t>();
    const std::int64_t next = position + 1;
    // Only the given position's mark is cleared, so skipping a position would leave two marks set.
    // After position 3, the mark moves to 4 and 4 becomes attendable. The cache length is not
    // changed here.
    update[position] = 0;
    // After the last position there is nothing to open, and the update mask is left without a
    // mark.
    if (next < maxSequenceLength()) {
        padding[next] = static_cast<Float16>(attendable);
        update[next] = 1;
    }
}

}  // namespace Sablon
