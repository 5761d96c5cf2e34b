/*
 * Turns a window's quality figures into a retry decision, where the order of the tests matters and
 * an unset threshold skips its rule.
 */
#include "Sablon/TextDecoder/DecodingFallback.hpp"

namespace Sablon {

std::optional<DecodingFallback> DecodingFallback::fromRules(const DecodingOptions& options,
                                                            bool isFirstTokenLogProbTooLow, float noSpeechProb,
                                                            float compressionRatio, float avgLogProb) {
    if (isFirstTokenLogProbTooLow) return DecodingFallback{true, "firstTokenLogProbThreshold"};
    // Tested ahead of compression and log probability, so a window judged silent is not retried
    // even if those would also fail.
    if (options.noSpeechThreshold && noSpeechProb > *options.noSpeechThreshold) {
        return DecodingFallback{false, "silence"};
    }
    if (options.compressionRatioThreshold && compressionRatio > *options.compressionRatioThreshold) {
        return DecodingFallback{true, "compressionRatioThreshold"};
    }
    if (options.logProbThreshold && avgLogProb < *options.logProbThreshold) {
        return DecodingFallback{true, "logProbThreshold"};
    }
    return std::nullopt;
}

}  // namespace Sablon
