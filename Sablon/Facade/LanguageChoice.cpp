/*
 * Settles the spoken language before a transcription starts and rejects requests an English-only
 * model cannot serve. The public overloads differ in how they obtain a detection: each route ends
 * in a callable handed to one private helper. That helper decides whether the callable runs at
 * all, and writes the detected code into the caller's options, so later decoding sees a fixed
 * language.
 */
#include "Sablon/Facade/LanguageChoice.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Sablon {

DetectedLanguage DetectedLanguage::from(const Sablon::LanguageDetection& detection) {
    const auto& [code, logProbabilities] = detection;
    // The map holds natural logarithms, so a stored -0.105 is reported as a probability of about
    // 0.9.
    const auto found = logProbabilities.find(code);
    // An unsupported detection falls back to English, which then has no probability of its own.
    return {code, found == logProbabilities.end() ? 0.0f : std::exp(found->second)};
}

void requireLanguageSupport(const Sablon& engine, const DecodingOptions& options) {
    if (engine.textDecoder()->isModelMultilingual()) return;
    if (options.task == DecodingTask::translate) {
        throw std::invalid_argument("the model is English-only: it cannot translate");
    }
    if (options.language && *options.language != Constants::defaultLanguageCode) {
        throw std::invalid_argument("the model is English-only: it cannot transcribe language \"" + *options.language +
                                    "\"");
    }
}

namespace {

std::optional<DetectedLanguage> chooseLanguage(const Sablon& engine, DecodingOptions& options,
                                               const std::function<Sablon::LanguageDetection()>& detect) {
    // Returning before the callable is invoked spares the encoder pass and leaves the options
    // untouched; callers see nullopt for "nothing was detected".
    if (options.language || !engine.textDecoder()->isModelMultilingual()) return std::nullopt;
    auto detected = DetectedLanguage::from(detect());
    options.language = detected.code;
    return detected;
}

}  // namespace

std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, std::span<const float> audio, DecodingOptions& options) {
    ArraySamples samples(audio);
    return chooseLanguage(engine, samples, options);
}

std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, SampleSource& audio, DecodingOptions& options) {
    return chooseLanguage(engine, options, [&] {
        std::int64_t start = 0;
        if (!options.clipTimestamps.empty()) start = options.prepareSeekClips(audio.size()).front().start;
        // The clamp keeps a clip start beyond the audio in range: with 1000 samples, a start of
        // 1500 becomes 1000.
        return engine.detectLangauge(audio.samples(std::clamp<std::int64_t>(start, 0, audio.size()), engine.windowSamples()));
    });
}

std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, const std::filesystem::path& audioPath,
                                               DecodingOptions& options) {
    return chooseLanguage(engine, options, [&] { return engine.detectLanguage(audioPath); });
}

}  // namespace Sablon
