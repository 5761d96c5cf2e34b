/*
 * Checks the buffers that a decoder carries from one call to the next: the two masks, the cache
 * length, the key and value caches and the alignment weights. The mask tests share one helper that
 * states what the buffers must look like before a call at a given position. The insertion tests
 * write small slices with distinct numbers into zeroed buffers and then read back every cache
 * position, or the target row and its neighbour. Sizes and positions that do not fit the 224
 * places must throw.
 */
#include <gtest/gtest.h>

#include "Sablon/TextDecoder/CacheSliceInsertion.hpp"
#include "Sablon/TextDecoder/DecodingInputs.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Sablon::DecodingInputs;

constexpr std::int64_t width = 6;
constexpr std::int64_t length = 224;

// The half-precision mask is widened to float for comparison. Both 0 and -10000 are exactly
// representable as halves, so exact equality works.
std::vector<float> paddingMask(const DecodingInputs& inputs) {
    std::vector<float> mask;
    for (const auto value : inputs.decoderKeyPaddingMask.values<Float16>()) mask.push_back(static_cast<float>(value));
    return mask;
}

std::vector<std::int32_t> updateMask(const DecodingInputs& inputs) {
    const auto values = inputs.kvCacheUpdateMask.values<std::int32_t>();
    return {values.begin(), values.end()};
}

// Next call at `position`: open up to it, masked beyond, written there.
void expectNextCallAt(const DecodingInputs& inputs, std::int64_t position) {
    // For position 3 this expects padding 0 at 0 to 3 and -10000 from 4 on, and a single 1 in the
    // update mask at index 3. The padding mask includes the position being written, so the
    // comparison is <= there and == for the update mask.
    const auto padding = paddingMask(inputs);
    const auto update = updateMask(inputs);
    for (std::int64_t i = 0; i < length; ++i) {
        EXPECT_EQ(padding[i], i <= position ? 0.0f : -10000.0f) << "padding at " << i;
        EXPECT_EQ(update[i], i == position ? 1 : 0) << "update at " << i;
    }
}

TEST(DecodingInputs, AllocationPreparesTheFirstCallAtPositionZero) {
    DecodingInputs inputs({50258}, width, length, 1500);
    EXPECT_EQ(inputs.keyCache.shape(), (MultiArray::Shape{1, width, 1, length}));
    EXPECT_EQ(inputs.alignmentWeights.shape(), (MultiArray::Shape{length, 1500}));
    EXPECT_EQ(inputs.cacheLength.values<std::int32_t>()[0], 0);
    expectNextCallAt(inputs, 0);
}

TEST(DecodingInputs, ResetRestoresThePrefilledStateAfterALongDecoding) {
    for (const std::int64_t prefilled : {0, 3}) {
        DecodingInputs inputs({50258}, width, length, 1500);
        // Two hundred advances leave the masks far from their initial state. A reset to 3 must
        // therefore close positions 4 and up again and leave no stray 1 in the update mask;
        // opening the prefilled part alone would not be enough.
        for (std::int64_t position = 0; position < 200; ++position) inputs.advanceMasks(position);
        inputs.reset(prefilled, 224);
        EXPECT_EQ(inputs.cacheLength.values<std::int32_t>()[0], prefilled);
        expectNextCallAt(inputs, prefilled);
    }
}

TEST(DecodingInputs, ResetRefusesSizesOutsideTheCache) {
    DecodingInputs inputs({50258}, width, length, 1500);
    // A prefilled length of 224 leaves no position for the next call, so it is refused although it
    // equals the cache length. The second argument may be 224 but not 225.
    EXPECT_THROW(inputs.reset(224, 224), std::out_of_range);
    EXPECT_THROW(inputs.reset(3, 225), std::out_of_range);
    EXPECT_THROW(inputs.reset(-1, 224), std::out_of_range);
    EXPECT_THROW(inputs.advanceMasks(length), std::out_of_range);
}

TEST(CacheSliceInsertion, WritesExactlyTheSliceColumnsOfEveryChannel) {
    DecodingInputs inputs({50258}, width, length, 8);
    MultiArray keys({1, width, 1, 2}, Platform::ML::MultiArrayDataType::float16);
    MultiArray values({1, width, 1, 2}, Platform::ML::MultiArrayDataType::float16);
    for (std::int64_t i = 0; i < keys.count(); ++i) {
        // Keys count up from 1 and values are their negatives, so no written element equals the
        // zero background and a swap of the two caches would show.
        keys.setValueAt(i, 1.0 + static_cast<double>(i));
        values.setValueAt(i, -1.0 - static_cast<double>(i));
    }
    Sablon::updateKVCache(inputs.keyCache, keys, inputs.valueCache, values, 5);
    for (std::int64_t channel = 0; channel < width; ++channel) {
        for (std::int64_t position = 0; position < length; ++position) {
            const bool written = position == 5 || position == 6;
            // The slice holds two columns per channel, so channel 2 at position 6 expects 1 + 2 *
            // 2 + 1 = 6, and -6 in the value cache.
            const double expected = written ? 1.0 + static_cast<double>(channel * 2 + position - 5) : 0.0;
            EXPECT_EQ(inputs.keyCache.value({0, channel, 0, position}), expected);
            EXPECT_EQ(inputs.valueCache.value({0, channel, 0, position}), written ? -expected : 0.0);
        }
    }
    // A slice of two columns starting at 223 would need column 224, one past the end.
    EXPECT_THROW(Sablon::updateKVCache(inputs.keyCache, keys, inputs.valueCache, values, length - 1), std::out_of_range);
}

TEST(CacheSliceInsertion, AlignmentRowsGoOneBelowTheirPosition) {
    DecodingInputs inputs({50258}, width, length, 8);
    MultiArray row({1, 8}, Platform::ML::MultiArrayDataType::float16);
    for (std::int64_t j = 0; j < 8; ++j) row.setValueAt(j, 0.125 * static_cast<double>(j));
    // Index 4 fills row 5 and leaves row 4 at zero. For the same reason the last index, 223, is
    // refused below: its row would be 224.
    Sablon::updateAlignmentWeights(inputs.alignmentWeights, row, 4);
    for (std::int64_t j = 0; j < 8; ++j) {
        EXPECT_EQ(inputs.alignmentWeights.value({5, j}), 0.125 * static_cast<double>(j));
        EXPECT_EQ(inputs.alignmentWeights.value({4, j}), 0.0);
    }
    EXPECT_THROW(Sablon::updateAlignmentWeights(inputs.alignmentWeights, row, length - 1), std::out_of_range);
}

}  // namespace
