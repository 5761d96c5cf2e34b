/*
 * Turns a window's scores into a verdict on retrying, the first matching rule winning; an unset
 * threshold switches its rule off.
 */
#include "Sablon/TextDecoder/DecodingFallback.hpp"

namespace Sablon {

std::optional<DecodingFallback> DecodingFallback::fromRules(const DecodingOptions& options,
                                                            bool isFirstTokenLogProbTooLow, float noSpeechProb,
                                                            float compressionRatio, float avgLogProb) {
    const bool improbable = options.logProbThreshold && avgLogProb < *options.logProbThreshold;
    // A probable no-speech token alone is no silence: a looping window is confident about its loop.
    if (improbable && options.noSpeechThreshold && noSpeechProb > *options.noSpeechThreshold) {
        // Checked before the retry rules, so a silent window is not decoded again even if its
        // first token or compression ratio would demand it.
        return DecodingFallback{false, "silence"};
    }
    if (isFirstTokenLogProbTooLow) return DecodingFallback{true, "firstTokenLogProbThreshold"};
    if (options.compressionRatioThreshold && compressionRatio > *options.compressionRatioThreshold) {
        return DecodingFallback{true, "compressionRatioThreshold"};
    }
    // An average of -1.5 against a threshold of -1.0 gets here when no earlier rule matched.
    if (improbable) return DecodingFallback{true, "logProbThreshold"};
    return std::nullopt;
}

}  // namespace Sablon
