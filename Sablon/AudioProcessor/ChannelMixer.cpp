/*
 * Reduces several channels to one in two steps. The constructor settles which channels are read
 * and whether they are summed; add then writes each piece and tracks the loudest input sample, and
 * finish scales the sum by it. When a single channel is copied, finish leaves the samples alone.
 */
#include "Sablon/AudioProcessor/ChannelMixer.hpp"

#include <algorithm>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/AudioProcessor/SampleStatistics.hpp"

namespace Sablon {

namespace {

// The listed channels that the audio has, in order; all channels when no list is given.
std::vector<std::uint32_t> usedChannels(const std::optional<std::vector<std::int64_t>>& listed,
                                        std::uint32_t channelCount) {
    std::vector<std::uint32_t> used;
    if (!listed || listed->empty()) {
        for (std::uint32_t channel = 0; channel < channelCount; ++channel) used.push_back(channel);
        return used;
    }
    // Repeated indices are kept, so a channel listed twice weighs twice in the sum.
    for (const auto channel : *listed) {
        if (channel >= 0 && channel < channelCount) used.push_back(static_cast<std::uint32_t>(channel));
    }
    return used;
}

}  // namespace

ChannelMixer::ChannelMixer(const AudioInputConfig::ChannelMode& mode, std::uint32_t channelCount) : summing_(false) {
    // The first channel stays the choice for mono audio, for a specific index out of range and for
    // a list with no valid index.
    channels_ = {0};
    if (channelCount < 2) return;
    if (const auto channel = mode.specificChannelIndex()) {
        if (*channel >= 0 && *channel < channelCount) channels_ = {static_cast<std::uint32_t>(*channel)};
        return;
    }
    auto used = usedChannels(mode.summedChannels(), channelCount);
    if (used.empty()) {
        FendralCore::Logging::debug("No valid channel indices provided, defaulting to first channel");
        return;
    }
    // One channel listed of several is still summed and scaled.
    channels_ = std::move(used);
    summing_ = true;
}

void ChannelMixer::add(const Platform::Audio::PCMBuffer& piece, std::span<float> mono) {
    if (!summing_) {
        const auto from = piece.validSamples(channels_.front());
        std::copy(from.begin(), from.end(), mono.begin());
        return;
    }
    const auto sum = mono.first(piece.frameLength());
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const auto channel : channels_) {
        const auto samples = piece.validSamples(channel);
        peak_ = std::max(peak_, maximumMagnitude(samples));
        for (std::size_t index = 0; index < samples.size(); ++index) sum[index] += samples[index];
    }
}

void ChannelMixer::finish(std::span<float> mono) {
    if (summing_) {
        // If the loudest channel peaks at 0.5 and the sum at 0.9, the scale is 0.56. The floor
        // avoids dividing by zero when the sum is silent.
        const float scale = peak_ / std::max(maximumMagnitude(mono), 0.0001f);
        for (float& sample : mono) sample *= scale;
    }
    // The next signal must not be scaled by this one's peak.
    peak_ = 0;
}

}  // namespace Sablon
