/*
 * Gives a movable read position over a decoder that only runs forward: moving ahead decodes and
 * drops frames, moving back opens a new decoder. Reading, skipping and the constructor's measuring
 * pass share advance, which updates the position and the partly used block.
 */
#include "Platform/Audio/AudioFile.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

AudioFile::AudioFile(const std::filesystem::path& path)
    : path_(path), decoder_(path), format_{decoder_.sampleRate(), decoder_.channelCount()} {
    // Containers often only estimate their duration; one decoding pass gives the exact length.
    length_ = skip(std::numeric_limits<std::int64_t>::max());
    if (length_ == 0) throw AudioError("Cannot open audio file " + path_.string() + ": it holds no audio frames");
    rewind();
}

void AudioFile::rewind() {
    // The new decoder comes first: if opening it throws, the old decoder, position and pending
    // block still belong together.
    decoder_ = FFmpegDecoder(path_);
    position_ = 0;
    pending_ = {};
}

void AudioFile::setFramePosition(std::int64_t position) {
    position = std::clamp<std::int64_t>(position, 0, length_);
    // From 5000, a move to 6000 skips 1000 frames; a move to 3000 rewinds and skips 3000.
    if (position < position_) rewind();
    skip(position - position_);
}

void AudioFile::read(PCMBuffer& buffer, std::uint32_t frameCount) {
    if (buffer.format() != format_) {
        throw AudioError("Cannot read audio file " + path_.string() + " into a buffer of another format");
    }
    const std::int64_t wanted = std::min(frameCount, buffer.frameCapacity());
    std::int64_t written = 0;
    advance(wanted, [&](const DecodedBlock& block, std::int64_t offset, std::int64_t frames) {
        for (std::uint32_t channel = 0; channel < format_.channelCount; ++channel) {
            // Planes follow one another: in a block of 1024 frames, channel 1 at offset 100 starts
            // at sample 1124.
            const float* source = block.samples.data() + channel * block.frames + offset;
            std::memcpy(buffer.channel(channel).data() + written, source, static_cast<std::size_t>(frames) * sizeof(float));
        }
        written += frames;
    });
    buffer.setFrameLength(static_cast<std::uint32_t>(written));
}

template <typename Take>
std::int64_t AudioFile::advance(std::int64_t frameCount, Take&& take) {
    std::int64_t taken = 0;
    while (taken < frameCount) {
        if (pending_.remaining() == 0) {
            pending_.offset = 0;
            if (!decoder_.decodeNext(pending_.block)) {
                // The offset is already 0, so a leftover frame count would make the used block
                // look unread.
                pending_.block.frames = 0;
                break;
            }
        }
        const std::int64_t frames = std::min(frameCount - taken, pending_.remaining());
        take(pending_.block, pending_.offset, frames);
        pending_.offset += frames;
        taken += frames;
    }
    position_ += taken;
    return taken;
}

std::int64_t AudioFile::skip(std::int64_t frameCount) {
    return advance(frameCount, [](const DecodedBlock&, std::int64_t, std::int64_t) {});
}

}  // namespace Platform::Audio
