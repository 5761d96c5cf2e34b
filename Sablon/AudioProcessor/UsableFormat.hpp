#pragma once

#include "Platform/Audio/AudioFormat.hpp"

namespace Sablon {

// Whether buffers of the format can exist: a positive rate and at least one channel.
inline bool isUsable(const Platform::Audio::AudioFormat& format) {
    return format.sampleRate > 0 && format.channelCount > 0;
}

}  // namespace Sablon
