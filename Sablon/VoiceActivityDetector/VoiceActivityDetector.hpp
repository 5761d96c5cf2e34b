#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <vector>

namespace Sablon {

// A half-open range [start, end) of sample or frame indices.
struct IndexRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Decides frame by frame whether audio holds voice; subclasses supply the decision.
class VoiceActivityDetector {
public:
    VoiceActivityDetector(std::int64_t sampleRate, std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples);
    virtual ~VoiceActivityDetector() = default;

    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t frameLengthSamples() const { return frameLengthSamples_; }
    std::int64_t frameOverlapSamples() const { return frameOverlapSamples_; }

    // One flag per frame of frameLengthSamples (the last one may be shorter).
    virtual std::vector<bool> voiceActivity(std::span<const float> samples) const = 0;
    // The same on another thread; the samples must stay alive until the result is taken.
    std::future<std::vector<bool>> voiceActivityAsync(std::span<const float> samples) const;

    // The sample ranges of consecutive voiced frames.
    std::vector<IndexRange> calculateActiveChunks(std::span<const float> samples) const;

    std::int64_t voiceActivityIndexToAudioSampleIndex(std::int64_t frameIndex) const {
        return frameIndex * frameLengthSamples_;
    }
    float voiceActivityIndexToSeconds(std::int64_t frameIndex) const;

    // The first of the longest runs of unvoiced frames; nothing when every frame is voiced.
    static std::optional<IndexRange> findLongestSilence(const std::vector<bool>& voiceActivity);

private:
    std::int64_t sampleRate_;
    std::int64_t frameLengthSamples_;
    std::int64_t frameOverlapSamples_;
};

}  // namespace Sablon
