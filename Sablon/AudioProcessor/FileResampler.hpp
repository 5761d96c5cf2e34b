#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"
#include "Sablon/AudioProcessor/ChannelMixer.hpp"

namespace Sablon {

// A read, a mono reduction or a conversion that failed; the message says which.
class ResamplingFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's frames from its read position to endFrame, reduced to mono as the channel mode says
// and converted to the output format as one continuous stream, one read of at most maxReadFrameSize
// frames at a time. The mono reduction scales each read as a whole, so the read size is part of the
// result; within a read the file is decoded and converted pieceFrames at a time, so that only the
// read's mono samples and its converted ones are held at full length.
class FileResampler {
public:
    static constexpr std::uint32_t pieceFrames = 16384;

    // Throws ResamplingFailure when the conversion cannot be set up.
    FileResampler(Platform::Audio::AudioFile& file, Platform::Audio::AudioFormat output,
                  const AudioInputConfig::ChannelMode& channelMode, std::int64_t endFrame,
                  std::uint32_t maxReadFrameSize);

    // The converted frames of the next read, valid until the next call; nothing once the stream has
    // ended (the resampler's delay drained into the last read's frames). Throws ResamplingFailure.
    const Platform::Audio::PCMBuffer* next();

private:
    // Reads and reduces up to frameCount frames into mono_; returns how many were read.
    std::uint32_t readMono(std::uint32_t frameCount);
    // Converts `input` (with endOfStream, drains the resampler) and appends the output to converted_.
    void convert(const Platform::Audio::PCMBuffer& input, bool endOfStream);
    void convertInto(const Platform::Audio::PCMBuffer& input, Platform::Audio::PCMBuffer& output, bool endOfStream);

    Platform::Audio::AudioFile& file_;
    std::int64_t endFrame_;
    std::uint32_t maxReadFrameSize_;
    ChannelMixer mixer_;
    Platform::Audio::AudioConverter converter_;
    Platform::Audio::PCMBuffer piece_;
    Platform::Audio::PCMBuffer mono_;
    Platform::Audio::PCMBuffer monoPiece_;
    std::optional<Platform::Audio::PCMBuffer> output_;
    // One read's frames, and how many converting it in one call could give.
    std::optional<Platform::Audio::PCMBuffer> converted_;
    std::uint32_t readLimit_ = 0;
    bool ended_;
};

}  // namespace Sablon
