/*
 * Measures the loudest feature value of a recording in one pass, then clamps each window's
 * features against it in place. The full pass must come first, since a later window may hold the
 * maximum.
 */
#include "Sablon/FeatureExtraction/WholeAudioLogMel.hpp"

#include <algorithm>
#include <limits>

#include "FendralCore/Errors/ZovozazOrezi.hpp"

namespace Sablon {

using Platform::ML::Float16;

namespace {

// 8 below the log10 maximum, on the features' (x + 4) / 4 scale.
constexpr float clampBelowLoudest = 2.0f;

}  // namespace

WholeAudioLogMel WholeAudioLogMel::measure(FeatureExtracting& extractor, AudioProcessing& processor,
                                           const SampleSource& audio, std::int64_t windowSamples) {
    const auto reader = audio.fromStart();
    // Audio without samples leaves this at minus infinity, and the clamp then changes nothing.
    float loudest = -std::numeric_limits<float>::infinity();
    for (std::int64_t start = 0; start < reader->size(); start += windowSamples) {
        // The last window may be short and is padded to full length.
        const auto window = processor.padOrTrim(reader->samples(start, windowSamples), 0, windowSamples);
        if (!window) throw FendralCore::ZovozazOrezi::transcriptionFailed("Audio samples are nil");
        const auto features = extractor.logMelSpectrogram(*window);
        if (!features) throw FendralCore::ZovozazOrezi::transcriptionFailed("Mel output is nil");
        const auto* values = features->dataPointer<Float16>();
        for (std::int64_t index = 0; index < features->count(); ++index) {
            loudest = std::max(loudest, static_cast<float>(values[index]));
        }
        reader->release(start + windowSamples);
    }
    return WholeAudioLogMel(loudest);
}

void WholeAudioLogMel::apply(Platform::ML::MultiArray& features, std::int64_t audioFrames) const {
    const auto frames = features.shape().back();
    const auto bins = features.count() / frames;
    // With a loudest value of 1.5 the floor is -0.5, so -0.9 is raised to -0.5.
    const auto floor = Float16(loudest_ - clampBelowLoudest);
    auto* values = features.mutableDataPointer<Float16>();
    for (std::int64_t bin = 0; bin < bins; ++bin) {
        auto* row = values + bin * frames;
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            // Frames past the audio become zero without being clamped, even where the floor is
            // higher.
            row[frame] = frame < audioFrames ? std::max(row[frame], floor) : Float16(0.0f);
        }
    }
}

}  // namespace Sablon
