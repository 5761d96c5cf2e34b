/*
 * Settles the language before a transcription starts. Requests an English-only model cannot follow
 * are refused; a multilingual model without a set language is probed window by window until one
 * counts as speech. The span and file overloads wrap their input as a sample source for the
 * overload that probes. The choice is also written into the caller's options, so the transcription
 * must run with that same object.
 */
#include "Sablon/Facade/LanguageChoice.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Sablon/AudioProcessor/AudioFileSamples.hpp"

namespace Sablon {

// The map holds natural logarithms, so -0.693 becomes about 0.5.
DetectedLanguage DetectedLanguage::from(const Sablon::LanguageDetection& detection) {
    const auto& [code, logProbabilities] = detection;
    const auto found = logProbabilities.find(code);
    // An unsupported detection falls back to English, which then has no probability of its own.
    return {code, found == logProbabilities.end() ? 0.0f : std::exp(found->second)};
}

void requireLanguageSupport(const Sablon& engine, const DecodingOptions& options) {
    if (engine.textDecoder()->isModelMultilingual()) return;
    if (options.task == DecodingTask::translate) {
        throw std::invalid_argument("the model is English-only: it cannot translate");
    }
    // An unset language passes.
    if (options.language && *options.language != Constants::defaultLanguageCode) {
        throw std::invalid_argument("the model is English-only: it cannot transcribe language \"" + *options.language +
                                    "\"");
    }
}

namespace {

bool choosesLanguage(const Sablon& engine, const DecodingOptions& options) {
    return !options.language && engine.textDecoder()->isModelMultilingual();
}

}  // namespace

std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, std::span<const float> audio, DecodingOptions& options) {
    ArraySamples samples(audio);
    return chooseLanguage(engine, samples, options);
}

// Silence and noise have no language, and the one the model names for them would turn later speech
// into a loop of symbols: the first window with speech decides.
std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, SampleSource& audio, DecodingOptions& options) {
    if (!choosesLanguage(engine, options)) return std::nullopt;
    const auto windowSamples = engine.windowSamples();
    std::int64_t start = 0;
    if (!options.clipTimestamps.empty()) start = options.prepareSeekClips(audio.size()).front().start;
    // A start beyond the end is clamped to the size, so nothing is probed. With 480,000-sample
    // windows, 1,200,000 samples are probed at 0, 480,000 and 960,000 at most.
    for (start = std::clamp<std::int64_t>(start, 0, audio.size()); start < audio.size(); start += windowSamples) {
        const auto window = engine.detectWindowLanguage(audio.samples(start, windowSamples));
        // A probability equal to the threshold still counts as speech; without a threshold the
        // first window decides.
        if (options.noSpeechThreshold && window.noSpeechProbability > *options.noSpeechThreshold) continue;
        auto detected = DetectedLanguage::from(window.detection);
        options.language = detected.code;
        return detected;
    }
    return std::nullopt;
}

std::optional<DetectedLanguage> chooseLanguage(Sablon& engine, const std::filesystem::path& audioPath,
                                               DecodingOptions& options) {
    // Tested before the file is opened, sparing that work when the language is already settled.
    if (!choosesLanguage(engine, options)) return std::nullopt;
    AudioFileSamples samples(audioPath, engine.audioInputConfig().channelMode);
    return chooseLanguage(engine, samples, options);
}

}  // namespace Sablon
