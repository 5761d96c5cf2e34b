/*
 * Aligns a known text with audio. The path and array overloads wrap their input as a sample source
 * and pass it to the first overload, which loads the models if needed, splits the text, settles
 * the language and runs a TextAligner. Each run reports through its own child of the engine's
 * shared progress, and sharedStateMutex_ guards swapping that progress.
 */
#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"
#include "Sablon/TextAligner/KnownText.hpp"
#include "Sablon/TextAligner/TextAligner.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/LanguageChoice.hpp"
#include "Sablon/Facade/OperationScope.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace Sablon {

std::shared_ptr<TranscriptionResult> Sablon::align(SampleSource& audio, std::string_view text,
                                                   DecodingOptions decodeOptions, std::stop_token stop) {
    const auto scope = operationScope();
    loadModelsIfNeeded();
    if (!tokenizer_) throw FendralCore::ZovozazOrezi::tokenizerUnavailable();
    // The text is checked before any audio is read.
    const auto segments = knownSegments(text, *tokenizer_);
    requireLanguageSupport(*this, decodeOptions);
    const auto detected = chooseLanguage(*this, audio, decodeOptions);
    auto parent = progress();
    const auto child = std::make_shared<Progress>();
    {
        const std::lock_guard lock(sharedStateMutex_);
        // A parent with no total gets 1, so this run's one unit is the whole of it; a larger total
        // is kept. The check and addChild share one lock so that concurrent runs cannot interleave
        // between them.
        if (parent->totalUnitCount() < 1) parent->setTotalUnitCount(1);
        parent->addChild(child, 1);
    }
    TextAligner aligner(audioProcessor_, featureExtractor_, audioEncoder_, textDecoder_, segmentSeeker_, tokenizer_, child);
    std::shared_ptr<TranscriptionResult> result;
    try {
        result = aligner.align(audio, segments, decodeOptions, std::move(stop));
    } catch (...) {
        // A failed run takes its child out again and installs a new Progress, so the next call
        // does not start from a half-finished one. The exception then goes on unchanged.
        parent->removeChild(child);
        replaceProgress();
        throw;
    }
    const std::lock_guard lock(sharedStateMutex_);
    parent->finishChild(child);
    // With a total of 2 and 1 unit completed, the progress stays, because another run still
    // reports to it. The pointer comparison spares a Progress that another call has installed
    // meanwhile. The lock is already held, so progress_ is assigned directly instead of through
    // replaceProgress, which takes the same mutex.
    if (progress_ == parent && parent->completedUnitCount() >= parent->totalUnitCount()) {
        progress_ = std::make_shared<Progress>();
    }
    if (detected) result->setLanguageProbability(detected->probability);
    return result;
}

std::shared_ptr<TranscriptionResult> Sablon::align(std::span<const float> audioArray, std::string_view text,
                                                   DecodingOptions decodeOptions, std::stop_token stop) {
    ArraySamples samples(audioArray);
    return align(samples, text, std::move(decodeOptions), std::move(stop));
}

std::shared_ptr<TranscriptionResult> Sablon::align(const std::filesystem::path& audioPath, std::string_view text,
                                                   DecodingOptions decodeOptions, std::stop_token stop) {
    // A text that cannot be aligned is refused before the audio is opened.
    if (tokenizer_) knownSegments(text, *tokenizer_);
    AudioFileSamples samples(audioPath, audioInputConfig_.channelMode);
    return align(samples, text, std::move(decodeOptions), std::move(stop));
}

}  // namespace Sablon
