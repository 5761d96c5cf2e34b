/*
 * Looks up the no-speech token and turns one step's logits into log probabilities: two independent
 * helpers that keep no state between calls.
 */
#include "Sablon/TextDecoder/TokenProbabilities.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/ML/Primitives/VectorMath.hpp"
#include "Sablon/LogitsFilters/LogitsValues.hpp"

namespace Sablon {

std::optional<std::int64_t> noSpeechToken(const WhisperTokenizer& tokenizer) {
    for (const char* name : {"<|nospeech|>", "<|nocaptions|>"}) {
        if (const auto id = tokenizer.convertTokenToId(name)) return *id;
    }
    return std::nullopt;
}

std::vector<float> logSoftmax(const Platform::ML::MultiArray& logits) {
    std::vector<float> widened;
    const auto values = singlePrecisionLogits(logits, widened);
    const auto count = static_cast<std::int64_t>(values.size());
    std::vector<float> scores(values.begin(), values.end());
    if (scores.empty()) return scores;
    // Subtracting the maximum makes the largest exponent 0, so large logits cannot overflow the
    // exponential; adding it back to log(sum) undoes the shift. For logits {2, 2} the exponentials
    // are 1 and 1, logSum is 2 + 0.693, and each score becomes -0.693.
    const float maximum = *std::max_element(scores.begin(), scores.end());
    std::vector<float> exponentials(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) exponentials[i] = scores[i] - maximum;
    Platform::ML::Primitives::exponential(exponentials.data(), exponentials.data(), count);
    float sum = 0;
    for (const float value : exponentials) sum += value;
    const float logSum = maximum + std::log(sum);
    for (auto& score : scores) score -= logSum;
    return scores;
}

}  // namespace Sablon
