#pragma once

#include <cstdint>
#include <vector>

namespace Sablon {

// A piece of a longer recording, with the index of its first sample in that recording.
struct AudioChunk {
    std::int64_t seekOffsetIndex = 0;
    std::vector<float> audioSamples{};
};

}  // namespace Sablon
