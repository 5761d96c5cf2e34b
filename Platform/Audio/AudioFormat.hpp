#pragma once

#include <cstdint>

namespace Platform::Audio {

// The layout every buffer here uses: 32-bit float samples, one plane per channel.
struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    static constexpr std::uint32_t bytesPerFrame = sizeof(float);  // per plane, non-interleaved

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

}  // namespace Platform::Audio
