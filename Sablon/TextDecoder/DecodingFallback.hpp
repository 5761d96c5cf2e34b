#pragma once

#include <optional>
#include <string>

#include "Sablon/Models/DecodingOptions.hpp"

namespace Sablon {

// Whether a decoded window should be retried at a higher temperature, and which rule said so.
struct DecodingFallback {
    bool needsFallback = false;
    std::string fallbackReason;

    // The first rule that applies, in order: no-speech probability above its threshold together with
    // an average log probability below its threshold ("silence", no retry); first token too improbable
    // (retry); compression ratio above its threshold (retry); average log probability below its
    // threshold (retry). Nothing when none applies; comparisons are strict, in 32-bit floats, and never
    // apply to NaN.
    static std::optional<DecodingFallback> fromRules(const DecodingOptions& options, bool isFirstTokenLogProbTooLow,
                                                     float noSpeechProb, float compressionRatio, float avgLogProb);

    friend bool operator==(const DecodingFallback&, const DecodingFallback&) = default;
};

}  // namespace Sablon
