/*
 * Detects the spoken language from one window of audio. A path is read for its first 30 seconds
 * and passed on as samples; detectWindowLanguage then prepares the window, extracts mel features,
 * encodes them and asks the text decoder for the language. A step that yields nothing throws its
 * own error, so no later step sees a missing input.
 */
#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/Facade/OperationScope.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace Sablon {

using FendralCore::ZovozazOrezi;

Sablon::LanguageDetection Sablon::detectLanguage(const std::filesystem::path& audioPath) {
    const auto scope = operationScope();
    // The first window is all that detection reads.
    const auto samples = AudioProcessor::loadAudioAsFloatArray(audioPath, AudioInputConfig::ChannelMode::sumChannels(),
                                                               0.0, 30.0);
    return detectLangauge(samples);
}

// Drops the no-speech probability that detectWindowLanguage also returns; callers that need it use
// that method directly.
Sablon::LanguageDetection Sablon::detectLangauge(std::span<const float> audioArray) {
    return detectWindowLanguage(audioArray).detection;
}

Sablon::WindowLanguage Sablon::detectWindowLanguage(std::span<const float> audioArray) {
    const auto scope = operationScope();
    loadModelsIfNeeded();
    // This flag is set from the decoder's logits width when the tokenizer is loaded, so the check
    // has to come after loadModelsIfNeeded.
    if (!textDecoder_->isModelMultilingual()) {
        throw ZovozazOrezi::decodingFailed("Language detection not supported for this model");
    }
    if (!tokenizer_) throw ZovozazOrezi::tokenizerUnavailable();
    DecodingOptions options;
    options.verbose = FendralCore::Logging::currentLevel() != FendralCore::Logging::LogLevel::none;
    const auto& tokens = tokenizer_->specialTokens();
    // The prompt is the start-of-transcript token alone, so what the decoder predicts next is the
    // language.
    const auto inputs = textDecoder_->prepareDecoderInputs({tokens.startOfTranscriptToken});

    // Takes the window from sample 0: shorter audio is padded and longer audio cut to
    // windowSamples().
    const auto window = audioProcessor_->padOrTrim(audioArray, 0, windowSamples());
    if (!window) throw ZovozazOrezi::transcriptionFailed("Audio samples are nil");
    const auto features = featureExtractor_->logMelSpectrogram(*window);
    if (!features) throw ZovozazOrezi::transcriptionFailed("Mel output is nil");
    const auto encoded = audioEncoder_->encodeFeatures(*features);
    if (!encoded) throw ZovozazOrezi::transcriptionFailed("Encoder output is nil");

    const Platform::ML::Float16 temperature = 0;
    GreedyTokenSampler sampler(temperature, tokens.endToken, options);
    try {
        const auto result = textDecoder_->detectLanguage(*encoded, *inputs, sampler, options, temperature);
        return {{result.language, result.languageProbs}, result.noSpeechProb};
    } catch (const std::exception&) {
        // The cause's own message is dropped: callers get the same decodingFailed error for every
        // std::exception raised while decoding.
        throw ZovozazOrezi::decodingFailed("Language detection failed");
    }
}

}  // namespace Sablon
