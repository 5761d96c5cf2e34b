#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Sablon/AudioProcessor/AudioFileSpans.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"
#include "Sablon/AudioProcessor/FileResampler.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"

namespace Sablon {

// The samples AudioProcessor::loadAudioAsFloatArray gives for a file, decoded and converted only as
// far as they are read. It holds what lies between the released position and the furthest sample
// read, plus the rest of the last read from the file: about one window and one read however long
// the file is.
//
// Its length is known up front: a loading span converts to the length its frames come to at 16 kHz,
// except a very short one, of which the resampler gives fewer or none. A short last span is therefore
// converted when the file is opened and held until it is reached.
class AudioFileSamples final : public SampleSource {
public:
    // Frames read at a time from a file already mono at 16 kHz; others are read as loading reads them.
    static constexpr std::uint32_t directReadFrames = 1 << 16;

    // Throws what loadAudioAsFloatArray throws for a file it cannot open.
    AudioFileSamples(const std::filesystem::path& path, AudioInputConfig::ChannelMode channelMode);

    std::int64_t size() const override { return size_; }
    // Also throws ZovozazOrezi loadAudioFailed when the file cannot be decoded or converted further.
    std::span<const float> samples(std::int64_t start, std::int64_t count) override;
    void release(std::int64_t position) override;
    // The file opened again.
    std::unique_ptr<SampleSource> fromStart() const override;

    // How many samples are held now.
    std::int64_t heldSamples() const { return std::ssize(held_); }

private:
    bool isDirect() const;
    // Converts the last span now when it is too short for its length to be foreseen.
    void convertShortTail();
    void readMore();
    void startNextSpan();
    void readDirect();
    void readConverted();
    std::vector<float> convertSpan(const FrameRange& span);
    void appendTail();
    void append(std::span<const float> samples);
    void dropReleased();

    std::filesystem::path path_;
    Platform::Audio::AudioFile file_;
    AudioInputConfig::ChannelMode channelMode_;
    std::vector<FrameRange> spans_;
    std::size_t nextSpan_ = 0;
    // Samples the current span has still to give.
    std::int64_t spanRemaining_ = 0;
    std::optional<FileResampler> resampler_;
    std::optional<Platform::Audio::PCMBuffer> directBuffer_;
    // The converted short last span, until it is reached.
    std::optional<std::vector<float>> tail_;
    std::int64_t size_ = 0;
    std::vector<float> held_;
    // The position of held_'s first sample.
    std::int64_t heldStart_ = 0;
    std::int64_t released_ = 0;
};

}  // namespace Sablon
