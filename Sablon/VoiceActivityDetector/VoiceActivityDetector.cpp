/*
 * Holds what detectors share: frame sizes, and the conversion of per-frame voice flags into sample
 * ranges, seconds and silent runs. The flags come from the virtual voiceActivity, and ranges are
 * half-open, with the end excluded.
 */
#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

#include <algorithm>
#include <stdexcept>

namespace Sablon {

VoiceActivityDetector::VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples,
                                             std::int64_t frameOverlapSamples)
    : sampleRate_(sampleRate), frameLengthSamples_(frameLengthSamples), frameOverlapSamples_(frameOverlapSamples) {
    // A positive rate and frame length keep later divisions by them valid.
    if (sampleRate <= 0 || frameLengthSamples <= 0 || frameOverlapSamples < 0) {
        throw std::invalid_argument("VoiceActivityDetector: rate and frame length must be positive, overlap not negative");
    }
}

// The task captures this and a view of the samples, not copies, so both must outlive it.
// Destroying the returned future waits for the task to finish.
std::future<std::vector<bool>> VoiceActivityDetector::voiceActivityAsync(std::span<const float> samples) const {
    return std::async(std::launch::async, [this, samples] { return voiceActivity(samples); });
}

std::vector<IndexRange> VoiceActivityDetector::calculateActiveChunks(std::span<const float> samples) const {
    const auto activity = voiceActivity(samples);
    const auto count = static_cast<std::int64_t>(samples.size());
    std::vector<IndexRange> chunks;
    bool inChunk = false;
    for (std::size_t frame = 0; frame < activity.size(); ++frame) {
        const auto index = static_cast<std::int64_t>(frame);
        if (!activity[frame]) {
            inChunk = false;
            continue;
        }
        // The last frame may be partial, so its end is limited to the sample count: with 4000
        // samples and frames of 1600, frame 2 covers 3200 to 4000.
        const std::int64_t end = std::min(count, (index + 1) * frameLengthSamples_);
        if (inChunk) {
            chunks.back().end = end;
        } else {
            chunks.push_back({index * frameLengthSamples_, end});
            inChunk = true;
        }
    }
    return chunks;
}

float VoiceActivityDetector::voiceActivityIndexToSeconds(std::int64_t frameIndex) const {
    return static_cast<float>(voiceActivityIndexToAudioSampleIndex(frameIndex)) / static_cast<float>(sampleRate_);
}

// Returns frame indexes, or nothing when no frame is silent or the list is empty.
std::optional<IndexRange> VoiceActivityDetector::findLongestSilence(const std::vector<bool>& voiceActivity) {
    std::optional<IndexRange> longest;
    std::int64_t runStart = 0;
    const auto count = static_cast<std::int64_t>(voiceActivity.size());
    // Goes one step past the last frame; that extra step counts as voiced and so closes a silence
    // reaching the end.
    for (std::int64_t index = 0; index <= count; ++index) {
        const bool silent = index < count && !voiceActivity[static_cast<std::size_t>(index)];
        if (silent) continue;
        // The strict comparison keeps the earliest of equally long runs. Voiced, silent, silent,
        // voiced, silent gives 1 to 3, as the later run has only one frame.
        if (index > runStart && (!longest || index - runStart > longest->end - longest->start)) {
            longest = IndexRange{runStart, index};
        }
        runStart = index + 1;
    }
    return longest;
}

}  // namespace Sablon
