/*
 * Keeps all channels of a buffer in one vector, plane after plane, and hands out bounds-checked
 * views of single planes.
 */
#include "Platform/Audio/PCMBuffer.hpp"

#include <stdexcept>
#include <string>

namespace Platform::Audio {

PCMBuffer::PCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      samples_(static_cast<std::size_t>(format.channelCount) * frameCapacity) {}

void PCMBuffer::setFrameLength(std::uint32_t frameLength) {
    if (frameLength > frameCapacity_) {
        throw std::out_of_range("PCMBuffer: frame length " + std::to_string(frameLength) + " exceeds the capacity " +
                                std::to_string(frameCapacity_));
    }
    frameLength_ = frameLength;
}

std::span<float> PCMBuffer::channel(std::uint32_t index) {
    if (index >= format_.channelCount) throw std::out_of_range("PCMBuffer: no channel " + std::to_string(index));
    // Planes are spaced by the capacity, not by the valid length: with a capacity of 512 frames,
    // channel 1 starts at sample 512 even if just 100 frames are valid.
    return std::span<float>(samples_).subspan(static_cast<std::size_t>(index) * frameCapacity_, frameCapacity_);
}

std::span<const float> PCMBuffer::channel(std::uint32_t index) const {
    return const_cast<PCMBuffer*>(this)->channel(index);
}

}  // namespace Platform::Audio
