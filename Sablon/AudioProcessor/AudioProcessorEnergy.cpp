#include <algorithm>
#include <cmath>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/SampleStatistics.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using FendralCore::Logging;

namespace {

// avg's place in decibels between the reference level (0) and full scale (1).
float relativeLevel(float avg, float reference) {
    const float referenceDecibels = 20 * std::log10(reference);
    const float relative = std::clamp((20 * std::log10(avg) - referenceDecibels) / (0 - referenceDecibels), 0.0f, 1.0f);
    return std::isnan(relative) ? 0.0f : relative;
}

std::string describe(const EnergyEntry& entry) {
    return "(rel: " + shortestDecimal(entry.rel) + ", avg: " + shortestDecimal(entry.avg) +
           ", max: " + shortestDecimal(entry.max) + ", min: " + shortestDecimal(entry.min) + ")";
}

}  // namespace

void AudioProcessor::processBuffer(const std::vector<float>& buffer) {
    const auto energy = calculateEnergy(buffer);
    EnergyEntry entry{0, energy.avg, energy.max, energy.min};
    std::size_t totalCount = 0;
    AudioBufferCallback callback;
    {
        const std::lock_guard lock(captureMutex_);
        audioSamples_.insert(audioSamples_.end(), buffer.begin(), buffer.end());
        if (const auto reference = referenceLevel()) entry.rel = relativeLevel(energy.avg, std::max(*reference, 1e-8f));
        audioEnergy_.push_back(entry);
        totalCount = audioSamples_.size();
        callback = audioBufferCallback_;
    }
    if (callback) callback(buffer);
    logCaptureProgress(totalCount, buffer.size(), entry);
}

std::optional<float> AudioProcessor::referenceLevel() const {
    if (audioEnergy_.empty()) return std::nullopt;
    const auto recent = std::min(audioEnergy_.size(), energyReferenceCount);
    const auto quietest = std::min_element(audioEnergy_.end() - static_cast<std::ptrdiff_t>(recent), audioEnergy_.end(),
                                           [](const auto& left, const auto& right) { return left.avg < right.avg; });
    return quietest->avg;
}

void AudioProcessor::logCaptureProgress(std::size_t totalCount, std::size_t bufferCount, const EnergyEntry& entry) const {
    const std::int64_t period = minBufferLength_ * relativeEnergyWindow_;
    if (period == 0 || static_cast<std::int64_t>(totalCount) % period != 0) return;
    Logging::debug("Current audio size: " + std::to_string(totalCount) + " samples, most recent buffer: " +
                   std::to_string(bufferCount) + " samples, most recent energy: " + describe(entry));
}

std::vector<float> AudioProcessor::audioSamples() const {
    const std::lock_guard lock(captureMutex_);
    return audioSamples_;
}

void AudioProcessor::purgeAudioSamples(std::int64_t keepingLast) {
    const std::lock_guard lock(captureMutex_);
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(keepingLast, 0));
    if (audioSamples_.size() > kept) {
        audioSamples_.erase(audioSamples_.begin(), audioSamples_.end() - static_cast<std::ptrdiff_t>(kept));
    }
}

std::vector<float> AudioProcessor::relativeEnergy() const {
    const std::lock_guard lock(captureMutex_);
    std::vector<float> relative(audioEnergy_.size());
    std::transform(audioEnergy_.begin(), audioEnergy_.end(), relative.begin(), [](const auto& entry) { return entry.rel; });
    return relative;
}

std::vector<EnergyEntry> AudioProcessor::audioEnergy() const {
    const std::lock_guard lock(captureMutex_);
    return audioEnergy_;
}

void AudioProcessor::suppressInputIfNeeded(std::vector<float>& samples) const {
    if (isInputSuppressed_) std::fill(samples.begin(), samples.end(), 0.0f);
}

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
