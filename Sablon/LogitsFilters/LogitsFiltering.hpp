#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// Rewrites one step's logits ([1, 1, V]) in place so that forbidden tokens cannot be sampled, and
// returns the same array. The engine's own filters take the decoder's single-precision logits and a
// caller's model's half-precision ones alike; a filter of the engine configuration is given half
// precision, as the model interface defines it (HalfPrecisionFilter). `tokens` is the prompt followed by the tokens accepted so far.
class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;

    virtual Platform::ML::MultiArray filterLogits(Platform::ML::MultiArray logits,
                                                  std::span<const std::int64_t> tokens) = 0;
};

// What a suppressed token scores: the half-precision −infinity (0xFC00).
// (numeric_limits is not specialised for _Float16, hence the conversion from float.)
inline constexpr Platform::ML::Float16 suppressedLogit =
    static_cast<Platform::ML::Float16>(-std::numeric_limits<float>::infinity());

}  // namespace Sablon
