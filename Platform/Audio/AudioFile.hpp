#pragma once

#include <cstdint>
#include <filesystem>

#include "Platform/Audio/AudioFormat.hpp"
#include "Platform/Audio/FFmpegDecoder.hpp"
#include "Platform/Audio/PCMBuffer.hpp"

namespace Platform::Audio {

// An audio file of any format FFmpeg reads (WAV, FLAC, MP3, Ogg/Opus, M4A/AAC, ...), read as 32-bit
// float planes at the file's own rate and channel count, from a frame position that can be moved.
class AudioFile {
public:
    // Throws AudioError when the file cannot be opened, has no audio stream, or holds no frames.
    explicit AudioFile(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    // The file's rate and channel count.
    const AudioFormat& fileFormat() const { return format_; }
    // The layout reads deliver; the same rate and channels as the file.
    const AudioFormat& processingFormat() const { return format_; }
    // The exact number of frames the file decodes to.
    std::int64_t length() const { return length_; }

    std::int64_t framePosition() const { return position_; }
    // Moves the read position, clamped to [0, length]. Moving back decodes again from the start.
    void setFramePosition(std::int64_t position);

    // Reads up to frameCount frames (no more than the buffer holds) from the read position into
    // the buffer, sets its frame length to the number read and advances the position. Fewer frames
    // are read only at the end of the file. Throws AudioError when the buffer's format is not the
    // processing format or the file cannot be read.
    void read(PCMBuffer& buffer, std::uint32_t frameCount);

private:
    // Decoded frames waiting to be read, and the first of them not yet taken.
    struct Pending {
        DecodedBlock block;
        std::int64_t offset = 0;
        std::int64_t remaining() const { return block.frames - offset; }
    };

    void rewind();
    // Moves up to frameCount frames forward, handing each run of decoded frames to `take`
    // (block, first frame, frame count); returns how many frames it moved.
    template <typename Take>
    std::int64_t advance(std::int64_t frameCount, Take&& take);
    std::int64_t skip(std::int64_t frameCount);

    std::filesystem::path path_;
    FFmpegDecoder decoder_;
    AudioFormat format_;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    Pending pending_;
};

}  // namespace Platform::Audio
