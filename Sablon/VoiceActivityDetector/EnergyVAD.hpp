#pragma once

#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

namespace Sablon {

// A frame is voiced when its root mean square exceeds the threshold.
class EnergyVAD : public VoiceActivityDetector {
public:
    // 100 ms frames at 16 kHz without overlap, threshold 0.02.
    EnergyVAD() : EnergyVAD(withDurations()) {}
    EnergyVAD(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples,
              float energyThreshold)
        : VoiceActivityDetector(sampleRate, frameLengthSamples, frameOverlapSamples), energyThreshold_(energyThreshold) {}

    // Frame length and overlap in seconds, converted to samples in single precision and truncated.
    static EnergyVAD withDurations(std::int64_t sampleRate = 16000, float frameLength = 0.1f, float frameOverlap = 0.0f,
                                   float energyThreshold = 0.02f);

    float energyThreshold() const { return energyThreshold_; }

    std::vector<bool> voiceActivity(std::span<const float> samples) const override;

private:
    float energyThreshold_;
};

}  // namespace Sablon
