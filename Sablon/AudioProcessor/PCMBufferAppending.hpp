#pragma once

#include <cstdint>

#include "Platform/Audio/PCMBuffer.hpp"

namespace Sablon {

// Appends frameCount frames of the source's first channel, from startingFrame, after the
// destination's valid frames, shortening the run to the space left. False (and a log line) for
// buffers of different formats or a source too short for the run.
bool appendContents(Platform::Audio::PCMBuffer& destination, const Platform::Audio::PCMBuffer& source,
                    std::int64_t startingFrame, std::uint32_t frameCount);

}  // namespace Sablon
