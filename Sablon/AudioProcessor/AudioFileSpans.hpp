#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Platform/Audio/AudioFile.hpp"

namespace Sablon {

// Frames [start, end) of a file, at its own rate.
struct FrameRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// Throws ZovozazOrezi loadAudioFailed for a path that does not exist, AudioError for a file that
// cannot be decoded.
Platform::Audio::AudioFile openExistingAudioFile(const std::filesystem::path& path);

// The frames of [startTime, endTime) (to the end when endTime is absent), times truncated to frames.
// Throws ZovozazOrezi loadAudioFailed for a time that is no frame or a range that runs backwards.
FrameRange frameRangeOf(const Platform::Audio::AudioFile& file, std::optional<double> startTime,
                        std::optional<double> endTime);

// The ranges, spanSeconds long, in which [startTime, endTime) is loaded one after another: each is
// converted as a stream of its own, so anything that must match loading has to cut at the same frames.
std::vector<FrameRange> loadingSpans(const Platform::Audio::AudioFile& file, std::optional<double> startTime,
                                     std::optional<double> endTime, double spanSeconds);

// The samples converting the range to mono at the engine's rate gives: the output buffer's size,
// truncated, as the conversion allocates it.
std::int64_t convertedLength(const FrameRange& range, double inputRate);

}  // namespace Sablon
