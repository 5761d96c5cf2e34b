#include <algorithm>
#include <cmath>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/SampleStatistics.hpp"

namespace Sablon {

namespace {

// avg's place in decibels between the reference level (0) and full scale (1).
float relativeLevel(float avg, float reference) {
    const float referenceDecibels = 20 * std::log10(reference);
    const float relative = std::clamp((20 * std::log10(avg) - referenceDecibels) / (0 - referenceDecibels), 0.0f, 1.0f);
    return std::isnan(relative) ? 0.0f : relative;
}

}  // namespace

bool AudioProcessor::isVoiceDetected(std::span<const float> energy, float nextBufferInSeconds, float silenceThreshold) {
    // Written so that a negative or not-a-number duration takes no values and an infinite one all.
    const double wanted = std::trunc(static_cast<double>(nextBufferInSeconds / energySecondsPerValue));
    const auto count = wanted >= static_cast<double>(energy.size()) ? energy.size()
                       : wanted > 0                                  ? static_cast<std::size_t>(wanted)
                                                                     : 0;
    const auto recent = energy.last(count);
    // The newest ten values are left out unless that would leave fewer than ten.
    const auto examined = std::min(recent.size(), std::max<std::size_t>(recent.size() > 10 ? recent.size() - 10 : 0, 10));
    return std::any_of(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(examined),
                       [silenceThreshold](float value) { return value > silenceThreshold; });
}

float AudioProcessor::calculateAverageEnergy(std::span<const float> signal) { return rootMeanSquare(signal); }

SampleEnergy AudioProcessor::calculateEnergy(std::span<const float> signal) {
    return {rootMeanSquare(signal), maximumMagnitude(signal), minimumMagnitude(signal)};
}

float AudioProcessor::calculateRelativeEnergy(std::span<const float> signal, std::optional<float> reference) {
    return relativeLevel(rootMeanSquare(signal), reference ? std::max(*reference, 1e-8f) : 0.001f);
}

}  // namespace Sablon
