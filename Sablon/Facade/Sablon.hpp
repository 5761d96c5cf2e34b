#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Models/ModelState.hpp"
#include "Sablon/Facade/SablonConfig.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/Models/ModelVariant.hpp"
#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionState.hpp"
#include "Sablon/Models/TranscriptionTimings.hpp"
#include "Sablon/TranscribeTask/TranscribeTask.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunking.hpp"

namespace Platform::ML::Primitives {
class WorkerPool;
}

namespace Sablon {

struct OperationScope;
// A transcription that can be taken up again after an interruption: it starts from `from`, a
// checkpoint of a run over the same audio with the same options and model, and `onCheckpoint` is
// called after every window with where the run stands.
struct TranscriptionResumption {
    std::optional<TranscribeCheckpoint> from{};
    TranscribeTask::CheckpointCallback onCheckpoint{};
};

// The engine: picks its components, finds the model folder, loads the models and the tokenizer, and
// transcribes audio arrays and files. Operations block their caller; the batch forms run their items
// on threads of their own.
//
// What belongs to an engine and what to the process: the log level is the engine's (its operations,
// and the threads they start, log at the level of its configuration, whatever other engines chose).
// The logging callback (loggingCallback) is the process's, since log lines go to one place. The thread
// budget is the engine's too (SablonConfig::threadBudget): its models and its operations compute on a
// worker pool of that many threads, and its batches run no more transcriptions at once; engines with
// other budgets in the same process keep theirs. The kernel family (SABLON_ISA) is the process's.
class Sablon {
public:
    using ModelState = FendralCore::ModelState;
    using ModelStateCallback = std::function<void(std::optional<ModelState> previous, ModelState current)>;
    using TranscriptionStateCallback = std::function<void(TranscriptionState)>;
    using SegmentDiscoveryCallback = TranscribeTask::SegmentDiscoveryCallback;
    using Results = std::vector<std::shared_ptr<TranscriptionResult>>;
    // The results of one item of a batch, or why it failed.
    using Outcome = ChunkTranscription;
    using LanguageDetection = std::pair<std::string, std::map<std::string, float>>;

    static constexpr std::string_view remoteConfigName = "config.json";

    // Throws what setting up, prewarming or loading throws.
    explicit Sablon(const SablonConfig& config = {});
    ~Sablon();
    Sablon(const Sablon&) = delete;
    Sablon& operator=(const Sablon&) = delete;

    ModelVariant modelVariant() const { return modelVariant_; }
    // The threads this engine computes on.
    int threadBudget() const;
    // `none` unless the configuration was verbose.
    FendralCore::Logging::LogLevel logLevel() const { return logLevel_; }
    ModelState modelState() const { return modelState_.load(); }
    const ModelComputeOptions& modelCompute() const { return modelCompute_; }
    const AudioInputConfig& audioInputConfig() const { return audioInputConfig_; }
    std::shared_ptr<const WhisperTokenizer> tokenizer() const { return tokenizer_; }
    const std::shared_ptr<AudioProcessing>& audioProcessor() const { return audioProcessor_; }
    const std::shared_ptr<FeatureExtracting>& featureExtractor() const { return featureExtractor_; }
    const std::shared_ptr<AudioEncoding>& audioEncoder() const { return audioEncoder_; }
    const std::shared_ptr<TextDecoding>& textDecoder() const { return textDecoder_; }
    const std::shared_ptr<SegmentSeeking>& segmentSeeker() const { return segmentSeeker_; }
    // The samples of one model window, as the feature extractor takes them.
    std::int64_t windowSamples() const;
    const std::shared_ptr<const VoiceActivityDetector>& voiceActivityDetector() const { return voiceActivityDetector_; }
    TranscriptionTimings currentTimings() const;
    std::shared_ptr<Progress> progress() const;
    const std::optional<std::filesystem::path>& modelFolder() const { return modelFolder_; }
    const std::optional<std::filesystem::path>& tokenizerFolder() const { return tokenizerFolder_; }
    bool useBackgroundDownloadSession() const { return useBackgroundDownloadSession_; }

    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) { segmentDiscoveryCallback_ = std::move(callback); }
    // Called on the thread that changes the state, before the operation goes on.
    void setModelStateCallback(ModelStateCallback callback) { modelStateCallback_ = std::move(callback); }
    void setTranscriptionStateCallback(TranscriptionStateCallback callback) {
        transcriptionStateCallback_ = std::move(callback);
    }

    // Resolves the model folder: the given one; else, without a model repository, the model reference
    // (default: defaultModelName) through the model resolver, from the cache alone when downloading is
    // not allowed; else, with one, a download of the named variant when allowed; else none.
    void setupModels(const std::optional<std::string>& model, const std::optional<std::filesystem::path>& downloadBase,
                     const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
                     const std::optional<std::string>& modelFolder, bool download,
                     const std::string& remoteConfigName, const std::string& endpoint);
    void prewarmModels();
    // Feature extractor, prefill, decoder, encoder, then (normal mode) the tokenizer. On failure the
    // state stays prewarming or loading.
    void loadModels(bool prewarmMode = false);
    void loadTokenizerIfNeeded();
    // Keeps the tokenizer, the folder and the timings.
    void unloadModels();
    void clearState();
    // The process's log destination, for every engine (see above).
    static void loggingCallback(FendralCore::Logging::Callback callback);

    LanguageDetection detectLanguage(const std::filesystem::path& audioPath);
    LanguageDetection detectLangauge(std::span<const float> audioArray);
    // The language of one window, with how probable the model finds it that nothing is said there.
    struct WindowLanguage {
        LanguageDetection detection;
        float noSpeechProbability = 0;
    };
    WindowLanguage detectWindowLanguage(std::span<const float> audioArray);

    // The core path: one transcribe task over the array, or voice-activity chunks transcribed a batch
    // at a time when the options ask for it and the array is longer than one window. Once
    // `stopAfterWindow` is requested, the windows being decoded are finished and no other starts; the
    // results then hold what was done and are marked incomplete.
    Results transcribe(std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions = {},
                       const DecodingCallback& callback = {}, const SegmentDiscoveryCallback& segmentCallback = {},
                       std::stop_token stopAfterWindow = {});
    // The core path over samples read window by window, each released once no later window reads
    // it; voice-activity chunks are cut as the source is read.
    Results transcribe(SampleSource& audio, const std::optional<DecodingOptions>& decodeOptions = {},
                       const DecodingCallback& callback = {}, const SegmentDiscoveryCallback& segmentCallback = {},
                       std::stop_token stopAfterWindow = {});
    // The core path, resumable; one task over the samples. Throws ZovozazOrezi (transcriptionFailed)
    // for voice-activity chunking, whose pieces run at once, and for a checkpoint outside the clips.
    Results transcribe(SampleSource& audio, const DecodingOptions& decodeOptions, const TranscriptionResumption& resumption,
                       const DecodingCallback& callback = {}, const SegmentDiscoveryCallback& segmentCallback = {},
                       std::stop_token stopAfterWindow = {});
    // The first result of the core path, if any.
    std::shared_ptr<TranscriptionResult> transcribeFirst(std::span<const float> audioArray,
                                                         const std::optional<DecodingOptions>& decodeOptions = {},
                                                         const DecodingCallback& callback = {});
    // The file is decoded window by window as the transcription reads it, so memory does not grow
    // with its length.
    Results transcribe(const std::filesystem::path& audioPath, const std::optional<DecodingOptions>& decodeOptions = {},
                       const DecodingCallback& callback = {}, std::stop_token stopAfterWindow = {});
    std::shared_ptr<TranscriptionResult> transcribeFirst(const std::filesystem::path& audioPath,
                                                         const std::optional<DecodingOptions>& decodeOptions = {},
                                                         const DecodingCallback& callback = {});

    // Word and segment times for a text already known (a transcript, a script, lyrics): a segment for
    // each of its lines and sentences, every word timed on the audio (TextAligner). A multilingual model
    // without a language is given the one it detects in the audio. Throws TextAlignmentError for a text
    // that is empty, not UTF-8 or longer than the audio can hold; CancellationError once `stop` is requested.
    std::shared_ptr<TranscriptionResult> align(SampleSource& audio, std::string_view text,
                                               DecodingOptions decodeOptions = {}, std::stop_token stop = {});
    std::shared_ptr<TranscriptionResult> align(std::span<const float> audioArray, std::string_view text,
                                               DecodingOptions decodeOptions = {}, std::stop_token stop = {});
    // The file is decoded window by window as the alignment reads it.
    std::shared_ptr<TranscriptionResult> align(const std::filesystem::path& audioPath, std::string_view text,
                                               DecodingOptions decodeOptions = {}, std::stop_token stop = {});

    // Batch forms: one outcome per item, in input order; they never fail as a whole.
    std::vector<std::optional<Results>> transcribe(const std::vector<std::vector<float>>& audioArrays,
                                                   const std::optional<DecodingOptions>& decodeOptions = {},
                                                   const DecodingCallback& callback = {});
    std::vector<Outcome> transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                                               const std::optional<DecodingOptions>& decodeOptions = {},
                                               const DecodingCallback& callback = {});
    std::vector<std::optional<Results>> transcribe(const std::vector<std::filesystem::path>& audioPaths,
                                                   const std::optional<DecodingOptions>& decodeOptions = {},
                                                   const DecodingCallback& callback = {});
    std::vector<Outcome> transcribeWithResults(const std::vector<std::filesystem::path>& audioPaths,
                                               const std::optional<DecodingOptions>& decodeOptions = {},
                                               const DecodingCallback& callback = {});
    // Runs the arrays in batches of the largest concurrentWorkerCount, the arrays of a batch one after
    // another (each transcription's kernels use every thread of the budget); progress reports carry the array's index as windowId, and segments are
    // shifted by the array's seek offset.
    std::vector<Outcome> transcribeWithOptions(const std::vector<std::span<const float>>& audioArrays,
                                               const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
                                               const std::optional<std::vector<std::int64_t>>& seekOffsets = {},
                                               const DecodingCallback& callback = {},
                                               std::stop_token stopAfterWindow = {});

private:
    // The model folder of a model reference, downloaded and converted when needed. Throws ZovozazOrezi
    // (modelsUnavailable) with the resolver's one-line message.
    std::filesystem::path resolvedModelFolder(const std::string& reference,
                                              const std::optional<std::filesystem::path>& downloadBase,
                                              const std::optional<std::string>& modelToken, const std::string& endpoint,
                                              bool download) const;
    std::unique_ptr<TranscribeTask> setupTranscribeTask(
        TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress,
        std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
        std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
        std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<const WhisperTokenizer> tokenizer) const;
    // Loads the models first when they are not loaded.
    Results runTranscribeTask(SampleSource& audio, const std::optional<DecodingOptions>& decodeOptions,
                              const DecodingCallback& callback, const SegmentDiscoveryCallback& segmentCallback,
                              std::stop_token stopAfterWindow, const TranscriptionResumption& resumption = TranscriptionResumption());
    void setModelState(ModelState state);
    void reportTranscriptionState(TranscriptionState state) const;
    void loadModelsIfNeeded();
    Results transcribeChunked(SampleSource& audio, const DecodingOptions& decodeOptions,
                              const DecodingCallback& callback, std::stop_token stopAfterWindow);
    // One batch of transcribeWithOptions, the arrays at once; `firstIndex` is the first one's index
    // in the whole input.
    std::vector<Outcome> transcribeBatch(std::span<const std::span<const float>> audioArrays,
                                         std::span<const std::optional<DecodingOptions>> decodeOptionsArray,
                                         std::optional<std::span<const std::int64_t>> seekOffsets,
                                         const DecodingCallback& callback, std::size_t firstIndex,
                                         std::stop_token stopAfterWindow);
    void updateTimings(const std::function<void(TranscriptionTimings&)>& change);
    void replaceProgress();
    // Makes this engine's log level and threads the calling thread's while the operation runs.
    OperationScope operationScope() const;

    FendralCore::Logging::LogLevel logLevel_;
    ModelVariant modelVariant_ = ModelVariant::tiny;
    std::atomic<ModelState> modelState_{ModelState::unloaded};
    ModelComputeOptions modelCompute_;
    AudioInputConfig audioInputConfig_;
    std::shared_ptr<const WhisperTokenizer> tokenizer_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector_;
    // Guards the timings and the progress object, which concurrent batch items share.
    mutable std::mutex sharedStateMutex_;
    TranscriptionTimings currentTimings_;
    std::shared_ptr<Progress> progress_;
    // Concurrent batch items that find the models unloaded load them once.
    std::mutex lazyLoadMutex_;
    std::optional<std::filesystem::path> modelFolder_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    bool useBackgroundDownloadSession_ = false;
    bool downloadTokenizer_ = true;
    std::shared_ptr<Platform::ML::Primitives::WorkerPool> workers_;
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
    ModelStateCallback modelStateCallback_;
    TranscriptionStateCallback transcriptionStateCallback_;
};

}  // namespace Sablon
