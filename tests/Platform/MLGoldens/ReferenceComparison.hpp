/*
 * Widens half-precision outputs to floats, checks them element by element against reference
 * values, and carries the decoder's cache from one prediction to the next. For each step the
 * caller runs openPosition, passes inputs to predict, then stores the returned slices at the same
 * position, since predicting does not change the state. A prefilled cache is stored at 0 first,
 * and decoding opens at the position after it.
 */
#pragma once

// What the runtime's tests against the NumPy reference (tools/reference) share: tolerances, the
// comparison of outputs, and the decoder's cache driven one step at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NpyFile.hpp"
#include "Platform/ML/Model.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace ReferenceComparison {

using Platform::ML::FeatureMap;
using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;

// |runtime − reference| ≤ absolute + relative · |reference|.
struct Tolerance {
    // Carries the allowance near zero, where the relative part vanishes. With 2e-3 for both, a
    // reference of 3 allows 0.002 + 0.006 = 0.008.
    double absolute;
    double relative;
};

// Copies the bytes without converting them, so the array must hold half-precision elements, two
// bytes for each element of its shape.
inline MultiArray halfArray(const NpyArray& array) {
    MultiArray result(array.shape, MultiArrayDataType::float16);
    std::memcpy(result.mutableData(), array.bytes.data(), array.bytes.size());
    return result;
}

inline std::vector<float> floatsOf(const MultiArray& array) {
    const auto values = array.values<Float16>();
    return std::vector<float>(values.begin(), values.end());
}

inline MultiArray int32Scalar(std::int32_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.mutableDataPointer<std::int32_t>()[0] = value;
    return array;
}

// With FENDRAL_GOLDEN_REPORT set, prints how much of its allowance the worst value used.
inline void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, Tolerance tolerance,
                        const std::string& what) {
    // A size mismatch ends this function before the loop could index past the shorter vector; the
    // calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    std::size_t failures = 0;
    std::size_t worst = 0;
    double worstExcess = -1.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double error = std::abs(static_cast<double>(actual[i]) - expected[i]);
        const double allowed = tolerance.absolute + tolerance.relative * std::abs(expected[i]);
        // Written as a negation so that a NaN error, for which the comparison is false, counts as
        // a failure.
        if (!(error <= allowed)) ++failures;
        // A NaN ranks as infinitely far off, so it is the one reported as worst; among several,
        // the first is kept.
        const double excess = std::isnan(error) ? INFINITY : error / allowed;
        if (excess > worstExcess) {
            worstExcess = excess;
            worst = i;
        }
    }
    EXPECT_EQ(failures, 0u) << what << ": " << failures << " of " << actual.size() << " values off; worst at " << worst
                            << ": " << actual[worst] << " for " << expected[worst];
    if (std::getenv("FENDRAL_GOLDEN_REPORT")) {
        std::printf("%-40s worst error %.3g of its allowance\n", what.c_str(), worstExcess);
    }
}

// The decoder's cache and masks, advanced as the decoding loop advances them.
struct DecoderState {
    static constexpr std::int64_t cacheLength = Platform::ML::Whisper::decoderCacheLength;

    explicit DecoderState(std::int64_t cacheWidth)
        : keys({1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16),
          values({1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16),
          update({1, cacheLength}, MultiArrayDataType::int32),
          padding({1, cacheLength}, MultiArrayDataType::float16) {
        for (auto& value : padding.mutableValues<Float16>()) value = Float16(-10000.0f);
    }

    // The next call is at `position`: it alone is updated, everything up to it is open.
    void openPosition(std::int64_t position) {
        // For position 2 the update mask becomes 0, 0, 1, 0 and so on, and padding is 0 at 0 to 2.
        // Opened positions are not closed again, so one state must only move forward.
        auto updates = update.mutableValues<std::int32_t>();
        std::fill(updates.begin(), updates.end(), 0);
        updates[position] = 1;
        for (std::int64_t i = 0; i <= position; ++i) padding.mutableValues<Float16>()[i] = Float16(0.0f);
    }

    // Both arrays are laid out channel by channel, so channel c starts at c * cacheLength here and
    // at c * sliceLength in the slice. With a slice of length 3 stored at 0, elements 3 to 5 land
    // at cacheLength to cacheLength + 2. The slices must have equal shapes, and at + sliceLength
    // must not exceed cacheLength, or values spill into the next channel.
    void store(const MultiArray& keySlice, const MultiArray& valueSlice, std::int64_t at) {
        const auto width = keys.shape()[1];
        const auto sliceLength = keySlice.shape()[3];
        for (std::int64_t c = 0; c < width; ++c) {
            for (std::int64_t i = 0; i < sliceLength; ++i) {
                keys.mutableValues<Float16>()[c * cacheLength + at + i] = keySlice.values<Float16>()[c * sliceLength + i];
                values.mutableValues<Float16>()[c * cacheLength + at + i] = valueSlice.values<Float16>()[c * sliceLength + i];
            }
        }
    }

    // Pass the position last given to openPosition, so that cache_length agrees with the masks.
    FeatureMap inputs(std::int32_t token, std::int32_t position, const MultiArray& encoderOutput) const {
        return {{"input_ids", int32Scalar(token)},    {"cache_length", int32Scalar(position)},
                {"key_cache", keys},                  {"value_cache", values},
                {"kv_cache_update_mask", update},     {"encoder_output_embeds", encoderOutput},
                {"decoder_key_padding_mask", padding}};
    }

    MultiArray keys, values, update, padding;
};

}  // namespace ReferenceComparison
