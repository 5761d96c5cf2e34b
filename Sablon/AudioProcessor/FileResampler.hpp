#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"

namespace Sablon {

// A read, a mono reduction or a conversion that failed; the message says which.
class ResamplingFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's frames from its read position to endFrame, reduced to mono as the channel mode says
// and converted to the output format as one continuous stream, one read of at most maxReadFrameSize
// frames at a time. The mono reduction scales each read on its own, so the read size is part of the
// result.
class FileResampler {
public:
    // Throws ResamplingFailure when the conversion cannot be set up.
    FileResampler(Platform::Audio::AudioFile& file, Platform::Audio::AudioFormat output,
                  AudioInputConfig::ChannelMode channelMode, std::int64_t endFrame, std::uint32_t maxReadFrameSize);

    // The converted frames of the next read, valid until the next call; nothing once the stream has
    // ended (the resampler's delay drained into the last read's frames). Throws ResamplingFailure.
    const Platform::Audio::PCMBuffer* next();

private:
    Platform::Audio::AudioFile& file_;
    AudioInputConfig::ChannelMode channelMode_;
    std::int64_t endFrame_;
    std::uint32_t maxReadFrameSize_;
    Platform::Audio::AudioConverter converter_;
    Platform::Audio::PCMBuffer input_;
    std::optional<Platform::Audio::PCMBuffer> chunk_;
    bool ended_;
};

}  // namespace Sablon
