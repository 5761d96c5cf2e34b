#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Audio/PCMBuffer.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"

namespace Sablon {

// Reduces audio of several channels to one, as a channel mode says: one channel copied, or the
// channels summed and the sum scaled so that its peak equals the loudest channel's. A signal may be
// added a piece at a time; the scale is that of all the pieces added since the last finish.
class ChannelMixer {
public:
    ChannelMixer(const AudioInputConfig::ChannelMode& mode, std::uint32_t channelCount);

    // Writes the piece's frames, reduced, into `mono` (as many samples as the piece has frames).
    void add(const Platform::Audio::PCMBuffer& piece, std::span<float> mono);
    // Scales the samples written since the last finish, which `mono` holds in full.
    void finish(std::span<float> mono);

private:
    // The channels read; more than one are summed.
    std::vector<std::uint32_t> channels_;
    bool summing_;
    float peak_ = 0;
};

}  // namespace Sablon
