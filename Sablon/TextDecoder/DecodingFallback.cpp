#include "Sablon/TextDecoder/DecodingFallback.hpp"

namespace Sablon {

std::optional<DecodingFallback> DecodingFallback::fromRules(const DecodingOptions& options,
                                                            bool isFirstTokenLogProbTooLow, float noSpeechProb,
                                                            float compressionRatio, float avgLogProb) {
    if (isFirstTokenLogProbTooLow) return DecodingFallback{true, "firstTokenLogProbThreshold"};
    const bool improbable = options.logProbThreshold && avgLogProb < *options.logProbThreshold;
    // A probable no-speech token alone is no silence: a looping window is confident about its loop.
    if (improbable && options.noSpeechThreshold && noSpeechProb > *options.noSpeechThreshold) {
        return DecodingFallback{false, "silence"};
    }
    if (options.compressionRatioThreshold && compressionRatio > *options.compressionRatioThreshold) {
        return DecodingFallback{true, "compressionRatioThreshold"};
    }
    if (improbable) return DecodingFallback{true, "logProbThreshold"};
    return std::nullopt;
}

}  // namespace Sablon
