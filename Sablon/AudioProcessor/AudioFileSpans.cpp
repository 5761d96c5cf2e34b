/*
 * Turns times in seconds into frame ranges of an open audio file, and frame ranges into sample
 * counts at the engine's rate. loadingSpans cuts a stretch of time into pieces and sends each
 * through frameRangeOf, which converts its times with frameAt, so piece edges and single ranges
 * truncate alike. Nothing here reads samples.
 */
#include "Sablon/AudioProcessor/AudioFileSpans.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using FendralCore::ZovozazOrezi;

namespace {

// The frame at a time in seconds, truncated.
std::int64_t frameAt(double seconds, double rate) {
    const double frame = std::trunc(seconds * rate);
    // Tested before the cast, because converting NaN, an infinity or a value beyond int64 to an
    // integer is undefined behaviour.
    if (!std::isfinite(frame) || std::fabs(frame) >= 0x1p62) {
        throw ZovozazOrezi::loadAudioFailed("Invalid audio time " + shortestDecimal(seconds) + "s");
    }
    return static_cast<std::int64_t>(frame);
}

}  // namespace

Platform::Audio::AudioFile openExistingAudioFile(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) throw ZovozazOrezi::loadAudioFailed("Resource path does not exist " + path.string());
    return Platform::Audio::AudioFile(path);
}

FrameRange frameRangeOf(const Platform::Audio::AudioFile& file, std::optional<double> startTime,
                        std::optional<double> endTime) {
    const double rate = file.fileFormat().sampleRate;
    const std::int64_t length = file.length();
    const std::int64_t startFrame = frameAt(startTime.value_or(0), rate);
    // An endTime past the file is cut to its length, but frameAt sees it first, so an infinite one
    // throws.
    const std::int64_t endFrame = endTime ? std::min(length, frameAt(*endTime, rate)) : length;
    if (startFrame < 0 || startFrame > endFrame) {
        throw ZovozazOrezi::loadAudioFailed("Invalid audio range: frames " + std::to_string(startFrame) + " to " +
                                            std::to_string(endFrame) + " of " + std::to_string(length));
    }
    return {startFrame, endFrame};
}

std::vector<FrameRange> loadingSpans(const Platform::Audio::AudioFile& file, std::optional<double> startTime,
                                     std::optional<double> endTime, double spanSeconds) {
    const double duration = static_cast<double>(file.length()) / file.fileFormat().sampleRate;
    const double end = std::min(duration, endTime.value_or(duration));
    std::vector<FrameRange> spans;
    // Each start is the previous spanEnd, truncated the same way, so spans meet without gap or
    // overlap: 1,500 s in steps of 600 gives 0–600, 600–1,200 and 1,200–1,500. spanSeconds must be
    // positive for the loop to advance.
    for (double start = startTime.value_or(0); start < end;) {
        const double spanEnd = std::min(end, start + spanSeconds);
        spans.push_back(frameRangeOf(file, start, spanEnd));
        start = spanEnd;
    }
    return spans;
}

// 1,000 frames at 44,100 Hz come to 362.8 samples at 16 kHz, so 362.
std::int64_t convertedLength(const FrameRange& range, double inputRate) {
    return static_cast<std::int64_t>(
        std::trunc(static_cast<double>(range.end - range.start) / inputRate * Constants::sampleRate));
}

}  // namespace Sablon
