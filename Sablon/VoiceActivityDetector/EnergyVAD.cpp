/*
 * Turns durations into frame sizes and marks frames as voiced by comparing their energy with a
 * fixed threshold.
 */
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"

#include <cmath>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"

namespace Sablon {

// 0.1 seconds at 16000 Hz gives 1600 samples. A frame length that truncates to zero is rejected by
// the base constructor.
EnergyVAD EnergyVAD::withDurations(std::int64_t sampleRate, float frameLength, float frameOverlap,
                                   float energyThreshold) {
    const auto rate = static_cast<float>(sampleRate);
    return EnergyVAD(sampleRate, static_cast<std::int64_t>(rate * frameLength),
                     static_cast<std::int64_t>(rate * frameOverlap), energyThreshold);
}

std::vector<bool> EnergyVAD::voiceActivity(std::span<const float> samples) const {
    // Rounded up so that a partial last frame counts: 4000 samples in frames of 1600 make 3.
    const auto frames = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(samples.size()) / static_cast<double>(frameLengthSamples())));
    return AudioProcessor::calculateVoiceActivityInChunks(samples, frames, frameLengthSamples(), frameOverlapSamples(),
                                                          energyThreshold_);
}

}  // namespace Sablon
