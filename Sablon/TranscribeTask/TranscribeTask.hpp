#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/TranscribeCheckpoint.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeking.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"
#include "Sablon/TranscribeTask/Progress.hpp"
#include "Sablon/TranscribeTask/TranscribeRun.hpp"

namespace Sablon {

// Transcribes 16 kHz mono samples of any length, window by window: features, encoder,
// decoding with temperature fallback, segments and seek point, optional word timings. One task serves
// one run. Specialised tasks may override the three window hooks.
class TranscribeTask {
public:
    using SegmentDiscoveryCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;
    using CheckpointCallback = std::function<void(const TranscribeCheckpoint&)>;

    // `audioProcessor` and `progress` default to fresh ones.
    TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress,
                   std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
                   std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
                   std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer);
    virtual ~TranscribeTask();
    TranscribeTask(const TranscribeTask&) = delete;
    TranscribeTask& operator=(const TranscribeTask&) = delete;

    // Throws ZovozazOrezi when a stage yields nothing or decoding fails, CancellationError when `stop`
    // is requested, and passes the stages' own errors through; nothing partial is returned then. When
    // `stopAfterWindow` is requested the window being decoded is finished, no other starts, and the
    // result of the windows done is marked incomplete.
    std::shared_ptr<TranscriptionResult> run(std::span<const float> audioArray,
                                             std::optional<DecodingOptions> decodeOptions = std::nullopt,
                                             DecodingCallback callback = {}, std::stop_token stop = {},
                                             std::stop_token stopAfterWindow = {});
    // The same over samples read window by window: the source is told to release what no later
    // window reads.
    std::shared_ptr<TranscriptionResult> run(SampleSource& audio, std::optional<DecodingOptions> decodeOptions = std::nullopt,
                                             DecodingCallback callback = {}, std::stop_token stop = {},
                                             std::stop_token stopAfterWindow = {});

    const TranscriptionTimings& timings() const { return timings_; }
    const std::shared_ptr<Progress>& progress() const { return progress_; }

    const std::shared_ptr<const WhisperTokenizer>& tokenizer() const { return tokenizer_; }
    void setTokenizer(std::shared_ptr<const WhisperTokenizer> tokenizer) { tokenizer_ = std::move(tokenizer); }
    const SegmentDiscoveryCallback& segmentDiscoveryCallback() const { return segmentDiscoveryCallback_; }
    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) {
        segmentDiscoveryCallback_ = std::move(callback);
    }
    // Called after every window with where the run stands, on the thread that runs it.
    void setCheckpointCallback(CheckpointCallback callback) { checkpointCallback_ = std::move(callback); }
    // The next run goes on from this checkpoint of a run with the same audio and options.
    void setResumePoint(std::optional<TranscribeCheckpoint> checkpoint) { resumePoint_ = std::move(checkpoint); }

protected:
    // Called with each window's padded samples before feature extraction.
    virtual void windowPreprocess(const Platform::ML::MultiArray& window, std::int64_t seek, std::int64_t segmentSize);
    // Called with each window's final segments; returns the segments to keep.
    virtual std::vector<TranscriptionSegment> windowPostProcess(std::int64_t seek, std::int64_t segmentSize,
                                                                std::vector<TranscriptionSegment> originalSegments);
    virtual std::shared_ptr<TranscriptionResult> finalizeTranscriptionResult(
        const std::vector<std::int64_t>& tokens, std::vector<TranscriptionSegment> segments,
        const std::optional<std::string>& language, const TranscriptionTimings& timings);

private:
    using Run = TranscribeRun;
    using Window = TranscribeWindow;

    void startRun(Run& run);
    // Windows from `seek` to the clip's end.
    void transcribeClip(Run& run, const SeekClip& clip, std::int64_t clipIndex, std::int64_t seek);
    void resume(Run& run, const TranscribeCheckpoint& checkpoint, const std::vector<SeekClip>& clips);
    TranscribeCheckpoint checkpoint(const Run& run, std::int64_t clipIndex, std::int64_t seek) const;
    // The seek of the next window; always past this one.
    std::int64_t transcribeWindow(Run& run, const SeekClip& clip, std::int64_t seek);
    Platform::ML::MultiArray encodeWindow(Run& run, const Window& window);
    // Each attempt draws from the options' seed, the window's seek and the attempt's number.
    DecodingResult decodeWithFallback(Run& run, const Platform::ML::MultiArray& encoderOutput, std::int64_t windowSeek);
    DecodingResult decodeAttempt(Run& run, const Platform::ML::MultiArray& encoderOutput,
                                 Platform::ML::Float16 temperature, const UniformSource& draws);
    void detectLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput, TokenSampling& sampler,
                        DecodingOptions& options, Platform::ML::Float16 temperature);
    // The most likely language of the window, with its probability.
    std::pair<std::string, float> likeliestLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput);
    bool choosesLanguagePerWindow(const Run& run) const;
    // Keeps the window's own language when the model is sure enough of it, and prompts for it.
    void chooseWindowLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput);
    // Notes a window that gave no text in the language asked while it sounds like another.
    void noteForeignSpeech(Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput,
                           const std::optional<std::vector<TranscriptionSegment>>& segments);
    // `decodedEnd` is the sample where the next window would start from the decoded tokens alone.
    std::optional<std::vector<TranscriptionSegment>> addWordTimestamps(
        Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput, const DecodingResult& result,
        const std::optional<std::vector<TranscriptionSegment>>& segments, std::int64_t decodedEnd);
    // Words timed from a pass over the segments' text alone; absent when decoder or seeker cannot.
    std::optional<std::vector<TranscriptionSegment>> addForcedWordTimestamps(
        const Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput,
        const std::vector<TranscriptionSegment>& segments);
    // Words timed from the decoding pass's own alignment weights.
    std::optional<std::vector<TranscriptionSegment>> addDecodedWordTimestamps(
        const Run& run, const Window& window, const DecodingResult& result,
        const std::vector<TranscriptionSegment>& windowSegments);
    void collectWindowSegments(Run& run, const Window& window, std::vector<TranscriptionSegment> segments);
    void resetDecoderInputs(Run& run);
    // The hallucination rule over a window's timed segments; returns the next seek.
    std::int64_t dropHallucinations(Run& run, const Window& window, const DecodingResult& result,
                                    std::vector<TranscriptionSegment>& segments, std::int64_t newSeek);
    std::optional<float> dropRepeatedPrompt(const Run& run, std::vector<TranscriptionSegment>& segments) const;
    // Prompts the decoder inputs with the text the window is conditioned on, when it changed; a prompted
    // window's first timestamp comes within its first second unless the options give a limit.
    void promptWindow(Run& run);
    void rememberWindowText(Run& run, const DecodingResult& result,
                            const std::optional<std::vector<TranscriptionSegment>>& segments);
    void updateWindowId();
    DecodingCallback windowCallback(DecodingCallback callback) const;

    TranscriptionTimings timings_;
    std::shared_ptr<Progress> progress_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
    CheckpointCallback checkpointCallback_;
    std::optional<TranscribeCheckpoint> resumePoint_;
    // Read by progress callbacks on another thread; they hold it weakly so a finished task is not kept.
    std::shared_ptr<std::atomic<std::int64_t>> windowId_;
};

}  // namespace Sablon
