#pragma once

#include <cstdint>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"

namespace Sablon {

// The reference's log-mel of a whole recording, a window at a time: every window clamped 8 below the
// loudest value of the whole audio instead of its own, and the frames after the audio zero rather
// than the log-mel of silence. The Whisper features' (log10 + 4) / 4 scale makes both a change of the
// window's own features, so only the loudest value is kept.
class WholeAudioLogMel {
public:
    // Reads `audio` once, a window at a time, through a reader of its own that releases as it goes.
    static WholeAudioLogMel measure(FeatureExtracting& extractor, AudioProcessing& processor, const SampleSource& audio,
                                    std::int64_t windowSamples);

    // The window's features [1, bins, 1, frames] as the whole audio's log-mel gives them, the first
    // `audioFrames` frames holding audio.
    void apply(Platform::ML::MultiArray& features, std::int64_t audioFrames) const;

    float loudest() const { return loudest_; }

private:
    explicit WholeAudioLogMel(float loudest) : loudest_(loudest) {}

    // The largest feature value over the audio's windows.
    float loudest_;
};

}  // namespace Sablon
