#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/ScriptedAudioInput.hpp"
#include "Sablon/Facade/FacadeFixtures.hpp"
#include "Sablon/Facade/Sablon.hpp"
#include "Sablon/StreamTranscriber/AudioStreamTranscriber.hpp"

// A segment seeker that answers each window with the next scripted list of segments (none once the
// script is used up) and moves on to the end of the window. It remembers the clip times it saw.
class ScriptedSegmentSeeker : public Sablon::SegmentSeeking {
public:
    Sablon::SeekPointAndSegments findSeekPointAndSegments(const Sablon::DecodingResult&,
                                                          const Sablon::DecodingOptions& options, std::int64_t,
                                                          std::int64_t currentSeek, std::int64_t segmentSize,
                                                          std::int64_t, std::int64_t, std::int64_t,
                                                          const Sablon::WhisperTokenizer&) const override {
        const std::lock_guard lock(mutex_);
        if (failing_) throw std::runtime_error("seeker failed");
        clipTimes_.push_back(options.clipTimestamps);
        if (script_.empty()) return {currentSeek + segmentSize, std::nullopt};
        auto segments = std::move(script_.front());
        script_.pop_front();
        return {currentSeek + segmentSize, std::move(segments)};
    }

    std::optional<std::vector<Sablon::TranscriptionSegment>> addWordTimestamps(
        const std::vector<Sablon::TranscriptionSegment>&, const Platform::ML::MultiArray&,
        const Sablon::WhisperTokenizer&, std::int64_t, std::int64_t, std::string_view, std::string_view, float,
        const Sablon::DecodingOptions&, const Sablon::TranscriptionTimings&) const override {
        return std::nullopt;
    }

    std::vector<std::vector<float>> clipTimes() const {
        const std::lock_guard lock(mutex_);
        return clipTimes_;
    }

    void setScript(std::deque<std::vector<Sablon::TranscriptionSegment>> segments, bool fail = false) {
        const std::lock_guard lock(mutex_);
        script_ = std::move(segments);
        failing_ = fail;
    }

private:
    mutable std::mutex mutex_;
    mutable std::deque<std::vector<Sablon::TranscriptionSegment>> script_;
    bool failing_ = false;
    mutable std::vector<std::vector<float>> clipTimes_;
};

// The real processor with two things made observable: that recording has started, and how often the
// streaming loop has looked at the buffer. The loop reads the buffer once at the start of each turn,
// and the count moves before the read, so once it has moved twice after an event, one whole turn
// has begun after that event and finished.
class ObservedAudioProcessor : public Sablon::AudioProcessor {
public:
    using AudioProcessor::AudioProcessor;

    void startRecordingLive(std::optional<Sablon::AudioDeviceID> inputDeviceID = std::nullopt,
                            AudioBufferCallback callback = {}) override {
        AudioProcessor::startRecordingLive(inputDeviceID, std::move(callback));
        note([this] { ++starts_; });
    }

    std::vector<float> audioSamples() const override {
        note([this] { ++reads_; });
        return AudioProcessor::audioSamples();
    }

    std::int64_t starts() const { return observed(starts_); }
    std::int64_t reads() const { return observed(reads_); }

    // Each waits up to 30 s; false when the count has not got there by then.
    bool waitForStarts(std::int64_t count) const { return waitFor(starts_, count); }
    bool waitForReads(std::int64_t count) const { return waitFor(reads_, count); }

private:
    template <typename Change>
    void note(Change change) const {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    std::int64_t observed(const std::int64_t& counter) const {
        const std::lock_guard lock(mutex_);
        return counter;
    }
    bool waitFor(const std::int64_t& counter, std::int64_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return counter >= count; });
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::int64_t starts_ = 0;
    mutable std::int64_t reads_ = 0;
};

// One loaded engine for the whole program: its components serve every transcriber.
inline Sablon::Sablon& sharedEngine() {
    static const auto folder = FacadeFixtures::makeModelFolder();
    static Sablon::Sablon engine(FacadeFixtures::loadingConfig(folder->path()));
    return engine;
}

// A transcriber over a scripted 16 kHz microphone and seeker, streaming on a thread of its own, with
// every reported state change kept.
class StreamHarness {
public:
    using State = Sablon::AudioStreamTranscriber::State;

    explicit StreamHarness(bool useVAD, std::int64_t requiredSegments = 2) {
        input.state->format = {16000, 1};
        processor = std::make_shared<ObservedAudioProcessor>(std::make_shared<ScriptedAudioInput>(input));
        auto& engine = sharedEngine();
        transcriber = std::make_unique<Sablon::AudioStreamTranscriber>(
            engine.audioEncoder(), engine.featureExtractor(), seeker, engine.textDecoder(), engine.tokenizer(),
            processor, Sablon::DecodingOptions(), requiredSegments, 0.3f, 60, useVAD,
            [this](const State& oldState, const State& newState) {
                {
                    const std::lock_guard lock(mutex_);
                    changes_.push_back({oldState, newState});
                }
                changed_.notify_all();
            });
    }

    ~StreamHarness() {
        if (streaming_.joinable()) {
            transcriber->stopStreamTranscription();
            streaming_.join();
        }
    }

    // Starts streaming and returns once the microphone is open.
    void start() {
        const auto startsBefore = processor->starts();
        streaming_ = std::thread([this] { transcriber->startStreamTranscription(); });
        processor->waitForStarts(startsBefore + 1);
    }

    // Returns once a whole turn of the streaming loop has begun after this call and finished: it has
    // seen all audio spoken before, and made its pass or decided against one.
    bool waitForATurn() const { return processor->waitForReads(processor->reads() + 2); }
    void stopAndJoin() {
        transcriber->stopStreamTranscription();
        streaming_.join();
    }
    void joinStreaming() { streaming_.join(); }

    // Seconds of a tone (or silence) at the microphone, as one buffer unless a buffer length is
    // given: a single buffer arrives between two turns of the loop, never in the middle of one.
    void speak(double seconds, float amplitude = 0.3f, std::optional<double> bufferSeconds = std::nullopt) const {
        const auto frames = static_cast<std::uint32_t>(bufferSeconds.value_or(seconds) * 16000);
        for (const auto& buffer : sineBuffers({16000, 1}, seconds, frames, 220, amplitude)) input.deliver(buffer);
    }

    // Waits up to 30 s for a reported state that satisfies the predicate.
    bool waitFor(const std::function<bool(const State&)>& predicate) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return !changes_.empty() && predicate(changes_.back().second);
        });
    }

    std::vector<std::pair<State, State>> changes() const {
        const std::lock_guard lock(mutex_);
        return changes_;
    }

    ScriptedAudioInput input;
    std::shared_ptr<ScriptedSegmentSeeker> seeker = std::make_shared<ScriptedSegmentSeeker>();
    std::shared_ptr<ObservedAudioProcessor> processor;
    std::unique_ptr<Sablon::AudioStreamTranscriber> transcriber;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<State, State>> changes_;
    std::thread streaming_;
};

// A segment that ends at the given second.
inline Sablon::TranscriptionSegment segmentEndingAt(std::int64_t id, float end) {
    return {.id = id, .start = end - 1, .end = end, .text = " part " + std::to_string(id)};
}
