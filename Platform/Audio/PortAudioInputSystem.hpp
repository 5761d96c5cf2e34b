#pragma once

#include "Platform/Audio/AudioInputSystem.hpp"

namespace Platform::Audio {

// The sound system through PortAudio (ALSA, JACK or PulseAudio, whichever it finds). Device
// identifiers are PortAudio's device indexes. PortAudio is only initialised while it is used.
class PortAudioInputSystem : public AudioInputSystem {
public:
    std::vector<AudioInputDevice> devices() const override;
    AudioFormat inputFormat(std::optional<std::uint32_t> device) const override;
    std::unique_ptr<AudioInputStream> openInputStream(std::optional<std::uint32_t> device, AudioFormat format,
                                                      std::uint32_t framesPerBuffer,
                                                      BufferHandler handler) const override;
};

}  // namespace Platform::Audio
