/*
 * Detects the spoken language with one decoder call: the window is probed with the start of
 * transcript alone, the logits are filtered down to the language tokens, the sampler picks one and
 * its code becomes the result. The no-speech probability comes from the logits before that filter,
 * and each language token within the logits gets a log probability. A missing tokenizer or an
 * unknown logits size throws before the model is called.
 */
#include <chrono>
#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/TextDecoder/WindowDecoder.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/TextDecoder/TokenText.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;

DecodingResult TextDecoder::detectLanguage(const Platform::ML::MultiArray& encoderOutput, DecodingInputs& inputs,
                                           TokenSampling& sampler, const DecodingOptions&, Platform::ML::Float16) {
    const auto& tokenizer = requireTokenizer();
    const auto logitsDim = logitsSize();
    if (!logitsDim) throw ZovozazOrezi::modelsUnavailable("Failed to read logits size from model");
    const std::int64_t startOfTranscript = tokenizer.specialTokens().startOfTranscriptToken;
    const std::vector<std::int64_t> tokens = {startOfTranscript};
    // One entry per token: the start of transcript is given rather than sampled, so it counts as
    // certain, and log 1 is 0.
    const std::vector<float> logProbs = {0.0f};
    const auto filter = languageFilter(*logitsDim);

    inputs.inputIds.mutableDataPointer<std::int32_t>()[0] = static_cast<std::int32_t>(startOfTranscript);
    inputs.cacheLength.mutableDataPointer<std::int32_t>()[0] = 0;
    Logging::debug("Detecting language...");

    TranscriptionTimings timings;
    const auto predictionStart = std::chrono::steady_clock::now();
    // A probe at position 0: the start of transcript alone, whatever the inputs' cache holds.
    const auto output = windowDecoder(encoderOutput, inputs)->probe(startOfTranscript, 0);
    timings.decodingPredictions = secondsSince(predictionStart);

    DecodingResult result;
    // Read where the decoding loop reads it: after the start of transcript alone.
    if (const auto noSpeech = noSpeechToken(tokenizer)) {
        // The softmax runs over the unfiltered logits, so this is a share of the whole vocabulary
        // and not of the languages.
        result.noSpeechProb = std::exp(logSoftmax(output.logits)[static_cast<std::size_t>(*noSpeech)]);
    }

    const auto samplingStart = std::chrono::steady_clock::now();
    const auto logits = filter->filterLogits(output.logits, tokens);
    const auto sampled = sampler.update(tokens, logits, logProbs);
    timings.decodingSampling = secondsSince(samplingStart);

    // Every language's log probability among the language tokens, for callers that rank them; the
    // sampled token keeps the sampler's own value.
    const auto languageLogProbs = logSoftmax(logits);
    for (const int token : tokenizer.allLanguageTokens()) {
        // The tokenizer may list a language whose id lies past the model's logits; it gets no
        // entry, since indexing it would read out of range.
        if (token < static_cast<int>(languageLogProbs.size())) {
            result.languageProbs[languageCode(tokenizer, token)] = languageLogProbs[static_cast<std::size_t>(token)];
        }
    }
    // This must follow the loop above, because it overwrites that loop's entry for the sampled
    // language. Tokens that are no language, such as the start of transcript, are passed over.
    for (std::size_t i = 0; i < sampled.tokens.size(); ++i) {
        if (tokenizer.allLanguageTokens().contains(static_cast<int>(sampled.tokens[i]))) {
            result.languageProbs[languageCode(tokenizer, sampled.tokens[i])] = sampled.logProbs[i];
        }
    }
    result.language = languageCode(tokenizer, sampled.tokens.back());
    if (Constants::languageCodes().contains(result.language)) {
        Logging::debug("Detected language: " + result.language);
    } else {
        Logging::error("Detected language " + result.language + " is not supported, defaulting to " +
                       std::string(Constants::defaultLanguageCode));
        // Only the language falls back to the default; languageProbs keeps its entry under the
        // code that was sampled.
        result.language = std::string(Constants::defaultLanguageCode);
    }
    result.timings = timings;
    return result;
}

}  // namespace Sablon
