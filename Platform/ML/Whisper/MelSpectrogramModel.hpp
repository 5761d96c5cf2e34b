#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"

namespace Platform::ML::Whisper {

// Whisper's log-mel spectrogram of one 30-second window: periodic Hann window of 400 samples, hop 160,
// centred frames with reflected edges, power spectrum, Slaney mel filters, log10 floored at 1e-10,
// clamped to 8 below the maximum and mapped by (x + 4) / 4.
class MelSpectrogramModel {
public:
    explicit MelSpectrogramModel(std::int64_t melBins);

    // "audio" [480000] float32 → "melspectrogram_features" [1, melBins, 1, 3000] float16.
    FeatureMap predict(const FeatureMap& inputs) const;

private:
    std::int64_t melBins_;
    std::vector<float> window_;
    std::vector<float> fourierBasis_;  // fftLength × 2·bins: cosine and sine columns per frequency
    std::vector<float> filters_;       // melBins × bins
};

// The Slaney-normalised mel filter bank (melBins × (fftLength / 2 + 1)) for 16 kHz audio.
std::vector<float> melFilterBank(std::int64_t melBins);

}  // namespace Platform::ML::Whisper
