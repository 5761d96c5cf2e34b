/*
 * Gives the logits filters one way to read and suppress scores whatever the element type, choosing
 * by the array's data type on each call.
 */
#include "Sablon/LogitsFilters/LogitsValues.hpp"

#include <algorithm>
#include <limits>

#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Sablon/LogitsFilters/LogitsFiltering.hpp"

namespace Sablon {

using Platform::ML::Float16;
using Platform::ML::MultiArrayDataType;

std::span<const float> singlePrecisionLogits(const Platform::ML::MultiArray& logits, std::vector<float>& scratch) {
    if (logits.dataType() == MultiArrayDataType::float32) return logits.values<float>();
    const auto halves = logits.values<Float16>();
    scratch.resize(halves.size());
    Platform::ML::Primitives::widen(halves.data(), scratch.data(), static_cast<std::int64_t>(halves.size()));
    // The span points into `scratch`, so it holds only until the caller resizes or destroys that
    // vector.
    return scratch;
}

bool isHalfPrecision(const Platform::ML::MultiArray& logits) { return logits.dataType() == MultiArrayDataType::float16; }

void suppressTokenRange(Platform::ML::MultiArray& logits, std::int64_t begin, std::int64_t end) {
    const std::int64_t vocabulary = logits.shape().back();
    begin = std::clamp<std::int64_t>(begin, 0, vocabulary);
    // `begin` is clamped first and then serves as the lower bound, so a reversed range turns
    // empty: with V = 10, [7, 4) becomes [7, 7) and [-2, 3) becomes [0, 3).
    end = std::clamp<std::int64_t>(end, begin, vocabulary);
    if (begin == end) return;
    if (isHalfPrecision(logits)) {
        auto* values = logits.mutableDataPointer<Float16>();
        std::fill(values + begin, values + end, suppressedLogit);
    } else {
        auto* values = logits.mutableDataPointer<float>();
        std::fill(values + begin, values + end, -std::numeric_limits<float>::infinity());
    }
}

}  // namespace Sablon
