#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Audio/AudioFormat.hpp"

namespace Platform::Audio {

// Audio samples in memory: frameCapacity frames allocated, the first frameLength of them valid.
// Each channel is one contiguous plane of floats.
class PCMBuffer {
public:
    PCMBuffer(AudioFormat format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Throws std::out_of_range beyond the capacity.
    void setFrameLength(std::uint32_t frameLength);

    // The whole plane of one channel (frameCapacity samples); throws std::out_of_range for a
    // channel the format does not have.
    std::span<float> channel(std::uint32_t index);
    std::span<const float> channel(std::uint32_t index) const;

    // The valid samples of one channel.
    std::span<const float> validSamples(std::uint32_t index) const { return channel(index).first(frameLength_); }

private:
    AudioFormat format_;
    std::uint32_t frameCapacity_;
    std::uint32_t frameLength_ = 0;
    std::vector<float> samples_;
};

}  // namespace Platform::Audio
