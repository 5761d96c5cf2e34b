#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <variant>
#include <vector>

#include "orvane/Utterance.hpp"

namespace orvane {

// What a segmenter reports: speech has started, a snapshot of a running utterance, or a finished one.
struct SpeechStarted {
    Source source;
};
struct Partial {
    Utterance utterance;
    bool endsInSilence = false;  // taken during the silence that may end the utterance
};
struct Ended {
    Utterance utterance;
};
using SegmenterEvent = std::variant<SpeechStarted, Partial, Ended>;

// Cuts one source's samples into utterances with an adaptive energy threshold over 20 ms frames.
class Segmenter {
public:
    using EventHandler = std::function<void(SegmenterEvent)>;
    using Clock = std::function<std::int64_t()>;  // wall-clock milliseconds since 1970

    static constexpr std::size_t frameSize = 320;
    static constexpr std::int64_t frameMilliseconds = 20;
    static constexpr std::size_t preRollFrames = 15;
    static constexpr int announceAfterVoicedFrames = 10;
    static constexpr std::size_t longestUtteranceSamples = 320'000;
    // An utterance at the longest length is cut where it is quietest in its last 3 s, and what follows
    // the cut begins the next utterance, so that no word is split between two.
    static constexpr std::size_t cutSearchFrames = 150;
    // The span whose energy judges a cut point: 200 ms, longer than the silence inside a word's stop.
    static constexpr std::size_t cutQuietSpanFrames = 10;
    static constexpr std::size_t snapshotIntervalSamples = 16'000;

    explicit Segmenter(Source source, Clock clock = wallClockMilliseconds);

    void push(std::span<const float> samples, const EventHandler& onEvent);
    // Ends the running utterance now; reports it only if it was announced.
    void endUtterance(const EventHandler& onEvent);

    Source source() const { return source_; }
    bool inSpeech() const { return inSpeech_; }
    // In an utterance whose last frame was voiced.
    bool speaking() const { return inSpeech_ && silentFrames_ == 0; }
    bool announced() const { return announced_; }
    float noiseFloor() const { return noiseFloor_; }

    static std::int64_t wallClockMilliseconds();

private:
    using Frame = std::array<float, frameSize>;
    // What the analysis found in one frame of the running utterance.
    struct FrameLevel {
        float rms;
        bool voiced;
    };

    void process(const Frame& frame, const EventHandler& onEvent);
    void startUtterance(const Frame& frame, float rms);
    void append(std::span<const float> samples, FrameLevel level);
    void announceIfDue(const EventHandler& onEvent);
    // Reports the utterance, if announced, as ended `millisecondsAgo` before now, and goes idle.
    void finish(const EventHandler& onEvent, std::int64_t millisecondsAgo);
    void cutAtQuietestPoint(const EventHandler& onEvent);
    // Frames to keep before the cut.
    std::size_t quietestBoundary() const;
    float energyAround(std::size_t boundary) const;
    void carryOver(std::vector<float> samples, std::vector<FrameLevel> levels, const EventHandler& onEvent);
    float baseThreshold() const { return source_ == Source::mic ? 0.006f : 0.003f; }
    int endAfterSilentFrames() const { return source_ == Source::mic ? 35 : 60; }

    Source source_;
    Clock clock_;
    std::vector<float> pending_;
    std::deque<Frame> preRoll_;
    std::vector<float> utterance_;
    std::vector<FrameLevel> levels_;  // one per frame of utterance_
    bool inSpeech_ = false;
    bool announced_ = false;
    int silentFrames_ = 0;
    int voicedFrames_ = 0;
    std::size_t samplesSinceContinued_ = 0;
    float noiseFloor_ = 0.002f;
};

}  // namespace orvane
