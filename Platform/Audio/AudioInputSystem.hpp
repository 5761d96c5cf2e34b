#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/AudioInputDevice.hpp"
#include "Platform/Audio/AudioInputStream.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

namespace Platform::Audio {

// The machine's sound system as capture sees it: its devices and input streams from them.
// An absent device means the system's default input.
class AudioInputSystem {
public:
    // Receives each captured buffer on the system's capture thread; the buffer is the handler's to
    // read and change until it returns. It must return quickly and must not throw.
    using BufferHandler = std::function<void(PCMBuffer&)>;

    virtual ~AudioInputSystem() = default;

    // Every device, inputs and outputs alike, in the system's order. Throws AudioError when the
    // list cannot be read.
    virtual std::vector<AudioInputDevice> devices() const = 0;

    // The device's native rate and input channel count. Throws AudioInputUnavailable for an unknown
    // device or when there is no default input, AudioError when the system cannot be reached.
    virtual AudioFormat inputFormat(std::optional<std::uint32_t> device) const = 0;

    // A stream that delivers buffers of framesPerBuffer frames (any size for 0) in that format once
    // started. Throws as inputFormat does, or AudioError when the device refuses the format.
    virtual std::unique_ptr<AudioInputStream> openInputStream(std::optional<std::uint32_t> device, AudioFormat format,
                                                              std::uint32_t framesPerBuffer,
                                                              BufferHandler handler) const = 0;
};

}  // namespace Platform::Audio
