#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscriptionProgress.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeking.hpp"
#include "Sablon/TextDecoder/ProgressExecutor.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"
#include "Sablon/TranscribeTask/TranscribeTask.hpp"

namespace Sablon {

// Transcribes live microphone audio while it is recorded: each pass transcribes everything captured
// since the start from the end of the last confirmed segment on; all but the newest
// requiredSegmentsForConfirmation segments of a pass become confirmed and never change again.
//
// Operations are serialised: each change of the state happens under one lock and is reported to the
// state-change callback, one call per changed field, before the operation goes on. The lock is not
// held while a pass transcribes or the loop pauses, so buffer and progress updates and
// stopStreamTranscription() run meanwhile. The callback runs under that lock and must not call back
// into the transcriber.
class AudioStreamTranscriber {
public:
    struct State {
        bool isRecording = false;
        std::int64_t currentFallbacks = 0;
        std::int64_t lastBufferSize = 0;
        float lastConfirmedSegmentEndSeconds = 0;
        std::vector<float> bufferEnergy{};
        std::string currentText{};
        std::vector<TranscriptionSegment> confirmedSegments{};
        std::vector<TranscriptionSegment> unconfirmedSegments{};
        std::vector<std::string> unconfirmedText{};

        friend bool operator==(const State&, const State&) = default;
    };
    using StateChangeCallback = std::function<void(const State& oldState, const State& newState)>;

    static constexpr std::string_view waitingText = "Waiting for speech...";

    AudioStreamTranscriber(std::shared_ptr<AudioEncoding> audioEncoder,
                           std::shared_ptr<FeatureExtracting> featureExtractor,
                           std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                           std::shared_ptr<const WhisperTokenizer> tokenizer,
                           std::shared_ptr<AudioProcessing> audioProcessor, DecodingOptions decodingOptions,
                           std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
                           std::int64_t compressionCheckWindow, bool useVAD,
                           StateChangeCallback stateChangeCallback = {});
    // Buffer and progress updates still to come are dropped; the caller stops streaming first.
    ~AudioStreamTranscriber();
    AudioStreamTranscriber(const AudioStreamTranscriber&) = delete;
    AudioStreamTranscriber& operator=(const AudioStreamTranscriber&) = delete;

    State state() const;

    // Records from the default input and transcribes until stopStreamTranscription(); returns when
    // streaming has ended. Returns at once while already recording. Throws what starting the capture
    // throws; a failed pass is logged and ends streaming without an error.
    void startStreamTranscription();
    // Ends the loop after the pass in progress and stops the capture.
    void stopStreamTranscription();

    // False (stop decoding this window) when the newest compressionCheckWindow tokens compress too
    // well or the average log-probability is too low; nothing otherwise.
    static std::optional<bool> shouldStopEarly(const TranscriptionProgress& progress, const DecodingOptions& options,
                                               std::int64_t compressionCheckWindow);

private:
    // Lets callbacks that may outlive the transcriber reach it only while it exists.
    struct Link {
        std::mutex mutex;
        AudioStreamTranscriber* target = nullptr;
    };

    void onAudioBufferCallback();
    void onProgressCallback(const TranscriptionProgress& progress);
    void transcribeCurrentBuffer();
    std::shared_ptr<TranscriptionResult> transcribeAudioSamples(std::span<const float> samples);
    void confirmSegments(const TranscriptionResult& result);
    void waitForAudio();
    bool isRecording() const;

    // Changes one field and reports it; mutex_ must be held.
    template <typename Value>
    void assign(Value State::*field, Value value);

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    State state_;
    StateChangeCallback stateChangeCallback_;
    std::int64_t requiredSegmentsForConfirmation_;
    bool useVAD_;
    float silenceThreshold_;
    std::int64_t compressionCheckWindow_;
    std::unique_ptr<TranscribeTask> transcribeTask_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    DecodingOptions decodingOptions_;
    std::shared_ptr<Link> link_;
    // Runs the buffer updates off the capture thread; destroyed first, so none outlives the rest.
    ProgressExecutor bufferUpdates_;
};

}  // namespace Sablon
