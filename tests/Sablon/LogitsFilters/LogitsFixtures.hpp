/*
 * Builds and reads back small logits arrays for the filter tests. A test turns plain floats into a
 * half-precision array, lets a filter mask it in place, then collects the masked ids as a set and
 * compares it with an expected one, often composed from range and joined.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Models/SpecialTokens.hpp"

namespace LogitsFixtures {

// A 40-token vocabulary: text 0…19, then the control tokens, timestamps 27…39.
inline Sablon::SpecialTokens smallSpecialTokens() {
    Sablon::SpecialTokens tokens;
    tokens.whitespaceToken = 3;
    // The end token is also the first special token, so text is exactly the ids below 20.
    tokens.endToken = 20;
    tokens.specialTokenBegin = 20;
    tokens.startOfTranscriptToken = 21;
    tokens.englishToken = 22;
    tokens.translateToken = 23;
    tokens.transcribeToken = 24;
    tokens.startOfPreviousToken = 25;
    tokens.noTimestampsToken = 26;
    // Shares id 26 with noTimestampsToken, so a mask on 26 cannot tell the two roles apart.
    tokens.noSpeechToken = 26;
    tokens.timeTokenBegin = 27;
    return tokens;
}
inline constexpr std::int64_t smallVocabulary = 40;

inline Platform::ML::MultiArray logitsOf(const std::vector<float>& values) {
    Platform::ML::MultiArray logits({1, 1, static_cast<std::int64_t>(values.size())},
                                    Platform::ML::MultiArrayDataType::float16);
    auto elements = logits.mutableValues<Platform::ML::Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) elements[i] = static_cast<Platform::ML::Float16>(values[i]);
    return logits;
}

// Only negative infinity counts as suppressed; a very low finite score, positive infinity or NaN
// does not.
inline std::set<std::int64_t> suppressedTokens(const Platform::ML::MultiArray& logits) {
    std::set<std::int64_t> suppressed;
    const auto values = logits.values<Platform::ML::Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isinf(static_cast<float>(values[i])) && values[i] < 0) suppressed.insert(static_cast<std::int64_t>(i));
    }
    return suppressed;
}

// Half-open: range(27, 30) gives 27, 28 and 29, and a begin at or past end gives an empty set.
inline std::set<std::int64_t> range(std::int64_t begin, std::int64_t end) {
    std::set<std::int64_t> tokens;
    for (auto token = begin; token < end; ++token) tokens.insert(token);
    return tokens;
}

inline std::set<std::int64_t> joined(std::set<std::int64_t> left, const std::set<std::int64_t>& right) {
    left.insert(right.begin(), right.end());
    return left;
}

}  // namespace LogitsFixtures
