/*
 * Transcribes sample arrays, sample sources and audio files, and gathers the results. Arrays given
 * in bulk are split into batches by transcribeWithOptions and run one by one in transcribeBatch,
 * which calls the single-recording overload for each. That overload either cuts the audio by voice
 * activity in transcribeChunked, which sends the chunks through transcribeBatch again, or hands it
 * whole to runTranscribeTask. Bulk calls keep a failure as a value in the slot of its input, while
 * single calls throw. Runs share progress_, whose totals are changed under sharedStateMutex_, and
 * load the models on demand under lazyLoadMutex_.
 */
#include <algorithm>
#include <chrono>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunkReader.hpp"
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"
#include "Sablon/VoiceActivityDetector/VADAudioChunker.hpp"
#include "Sablon/Facade/OperationScope.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace Sablon {
namespace {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;

// Keeps positions: a failure becomes nullopt at its own index, so entry i still belongs to input
// i. The error itself is dropped, and callers who need it use transcribeWithResults.
std::vector<std::optional<Sablon::Results>> withoutErrors(const std::vector<Sablon::Outcome>& outcomes) {
    std::vector<std::optional<Sablon::Results>> results;
    results.reserve(outcomes.size());
    for (const auto& outcome : outcomes) {
        if (const auto* value = std::get_if<Sablon::Results>(&outcome)) results.emplace_back(*value);
        else results.emplace_back(std::nullopt);
    }
    return results;
}

// One error stands for the whole call, so the returned vector has a single entry however many
// arrays were given.
std::vector<Sablon::Outcome> unbalanced(const char* message) {
    return {std::make_exception_ptr(ZovozazOrezi::transcriptionFailed(message))};
}

// Tells the caller which array of a batch a progress report belongs to.
DecodingCallback reportingArrayIndex(const DecodingCallback& callback, std::int64_t index) {
    // An empty callback must stay empty: a wrapper around it would look set and then call nothing.
    if (!callback) return {};
    return [callback, index](const TranscriptionProgress& progress) {
        // The report arrives const, so the index goes into a copy, replacing whatever windowId
        // held.
        auto copy = progress;
        copy.windowId = index;
        return callback(copy);
    };
}

// No 100-ms frame reaches -54 dBFS: nothing a listener could hear, where the model only makes words
// up ("you" over digital silence).
bool isInaudible(const AudioChunk& chunk) {
    // Built on the first call and reused after that. The threshold matches the level named above:
    // 20 * log10(0.002) is about -54.
    static const EnergyVAD hearingFloor = EnergyVAD::withDurations(Constants::sampleRate, 0.1f, 0.0f, 0.002f);
    const auto activity = hearingFloor.voiceActivity(chunk.audioSamples);
    // One active frame is enough to keep a chunk. With no frames at all the search ends at once
    // and the chunk counts as inaudible.
    return std::find(activity.begin(), activity.end(), true) == activity.end();
}

// Up to `count` chunks from the reader, those that hold something to hear; with `first`, the
// recording's first chunk in any case, so that a recording has a result as without chunking.
std::vector<AudioChunk> audibleChunks(AudioChunkReader& reader, std::size_t count, bool first) {
    std::vector<AudioChunk> chunks;
    // Skipped chunks do not count towards `count`, so one call may read far into a silent stretch.
    // An empty result therefore means that the reader has run out, which transcribeChunked takes
    // as its end.
    while (chunks.size() < count) {
        auto chunk = reader.next();
        if (!chunk) break;
        // The exemption ends as soon as one chunk is kept. Silence, silence, speech gives the
        // first silence and the speech when `first` is set, and the speech alone when it is not.
        if (isInaudible(*chunk) && !(first && chunks.empty())) continue;
        chunks.push_back(std::move(*chunk));
    }
    return chunks;
}

}  // namespace

// The extractor's window decides, and the default stands in while it declares none. transcribe
// needs a value before runTranscribeTask gets to loading the models.
std::int64_t Sablon::windowSamples() const {
    return featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples);
}

void Sablon::reportTranscriptionState(TranscriptionState state) const {
    if (transcriptionStateCallback_) transcriptionStateCallback_(state);
}

// The state is checked inside the lock, so of several transcriptions starting together one loads
// the models while the others wait and then find them loaded.
void Sablon::loadModelsIfNeeded() {
    const std::lock_guard lock(lazyLoadMutex_);
    if (modelState() != ModelState::loaded) loadModels(false);
}

// The source lives only as long as this call, which is enough because the overload below returns
// after the transcription is done.
Sablon::Results Sablon::transcribe(std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions,
                                   const DecodingCallback& callback, const SegmentDiscoveryCallback& segmentCallback,
                                   std::stop_token stopAfterWindow) {
    ArraySamples samples(audioArray);
    return transcribe(samples, decodeOptions, callback, segmentCallback, std::move(stopAfterWindow));
}

Sablon::Results Sablon::transcribe(SampleSource& audio, const std::optional<DecodingOptions>& decodeOptions,
                                   const DecodingCallback& callback, const SegmentDiscoveryCallback& segmentCallback,
                                   std::stop_token stopAfterWindow) {
    const auto scope = operationScope();
    // Only audio longer than one window is chunked: with a window of 480000 samples, 480000 go
    // whole and 480001 are cut. Chunks come back here through transcribeBatch with the strategy
    // still set to vad, and this size test keeps those that fit a window from being cut again.
    const bool chunked = audio.size() > windowSamples() && decodeOptions &&
                         decodeOptions->chunkingStrategy == ChunkingStrategy::vad;
    const auto results = chunked ? transcribeChunked(audio, *decodeOptions, callback, stopAfterWindow)
                                 : runTranscribeTask(audio, decodeOptions, callback,
                                                     segmentCallback ? segmentCallback : segmentDiscoveryCallback_,
                                                     stopAfterWindow);
    // With chunking this logs in each chunk's own call and once more for the joined results.
    if (decodeOptions && decodeOptions->verbose) {
        Logging::info("Total Transcription Results:", results.size());
        for (std::size_t index = 0; index < results.size(); ++index) {
            Logging::debug("[Result " + std::to_string(index) + "]");
            results[index]->logSegments();
        }
    }
    return results;
}

Sablon::Results Sablon::transcribe(SampleSource& audio, const DecodingOptions& decodeOptions,
                                   const TranscriptionResumption& resumption, const DecodingCallback& callback,
                                   const SegmentDiscoveryCallback& segmentCallback, std::stop_token stopAfterWindow) {
    const auto scope = operationScope();
    // The strategy alone decides, so even audio shorter than a window is refused. A resumption
    // holds one resume point for one task, while chunking runs a task for each chunk.
    if (decodeOptions.chunkingStrategy == ChunkingStrategy::vad) {
        throw ZovozazOrezi::transcriptionFailed("A transcription chunked by voice activity cannot be resumed");
    }
    return runTranscribeTask(audio, decodeOptions, callback, segmentCallback ? segmentCallback : segmentDiscoveryCallback_,
                             std::move(stopAfterWindow), resumption);
}

// Alternates between reading a batch of chunks and transcribing it, until the reader has nothing
// left to hear or a stop is requested. The results of all batches are joined into one list.
Sablon::Results Sablon::transcribeChunked(SampleSource& audio, const DecodingOptions& decodeOptions,
                                          const DecodingCallback& callback, std::stop_token stopAfterWindow) {
    auto detector = voiceActivityDetector_;
    // A detector set on this object wins; otherwise a default one is made for this call alone.
    if (!detector) detector = std::make_shared<const EnergyVAD>(EnergyVAD::withDurations());
    // The padding comes before the detector in the constructor, so the default padding is read
    // from a default chunker and passed on unchanged.
    const VADAudioChunker chunker(VADAudioChunker().windowPadding(), detector);
    AudioChunkReader reader(chunker, audio, windowSamples(), decodeOptions);
    auto chunkOptions = decodeOptions;
    // The reader has been given decodeOptions with the clip times in place. They are measured on
    // the recording and would point to the wrong spot in a chunk that starts later.
    chunkOptions.clipTimestamps.clear();
    // Chunks are cut as the source is read and transcribed a batch at a time, so that no more of a
    // long recording is held than one batch of chunks.
    const auto batchSize = static_cast<std::size_t>(std::max<std::int64_t>(decodeOptions.concurrentWorkerCount, 1));
    Results results;
    // Counts the chunks kept so far, without the skipped ones. The final number is unknown until
    // the source has been read to its end.
    std::int64_t found = 0;
    // `first` is true for the opening batch only, or each batch could begin with a silent chunk.
    for (auto chunks = audibleChunks(reader, batchSize, true); !chunks.empty();
         chunks = audibleChunks(reader, batchSize, false)) {
        found += std::ssize(chunks);
        {
            const std::lock_guard lock(sharedStateMutex_);
            // The total has to be raised before the batch runs. With a total of 1,
            // runTranscribeTask would retire the progress after the first chunk.
            if (progress_->totalUnitCount() < found) progress_->setTotalUnitCount(found);
        }
        // These spans point into `chunks`, which must stay alive and unchanged until
        // transcribeBatch has returned.
        std::vector<std::span<const float>> arrays;
        std::vector<std::int64_t> offsets;
        for (const auto& chunk : chunks) {
            arrays.emplace_back(chunk.audioSamples);
            offsets.push_back(chunk.seekOffsetIndex);
        }
        const std::vector<std::optional<DecodingOptions>> options(arrays.size(), chunkOptions);
        // The index of this batch's first chunk among all those kept. After a batch of 4, a batch
        // of 3 makes `found` 7, and 7 - 3 = 4, so its reports carry 4, 5 and 6.
        const auto outcomes = transcribeBatch(arrays, options, offsets, callback,
                                              static_cast<std::size_t>(found) - chunks.size(), stopAfterWindow);
        // The chunks are needed again here, because their offsets place the results within the
        // recording.
        auto shifted = AudioChunking::updateSeekOffsetsForResults(outcomes, chunks);
        std::move(shifted.begin(), shifted.end(), std::back_inserter(results));
        // Asked to stop: the chunks not yet read are not transcribed either.
        if (stopAfterWindow.stop_requested()) {
            // Marks the last result so that the caller can tell that the joined transcription was
            // cut short. There may be no result to mark.
            if (!results.empty()) results.back()->setIncomplete(true);
            break;
        }
    }
    Logging::debug("Found", found, "VAD chunks");
    return results;
}

// The stages come in as arguments instead of being read from the members, so the caller decides
// what a task runs on.
std::unique_ptr<TranscribeTask> Sablon::setupTranscribeTask(
    TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress, std::shared_ptr<AudioProcessing> audioProcessor,
    std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
    std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
    std::shared_ptr<const WhisperTokenizer> tokenizer) const {
    return std::make_unique<TranscribeTask>(std::move(currentTimings), std::move(progress), std::move(audioProcessor),
                                            std::move(audioEncoder), std::move(featureExtractor),
                                            std::move(segmentSeeker), std::move(textDecoder), std::move(tokenizer));
}

// Runs one task over the audio and counts it as one unit of the shared progress. Once the child is
// added, a normal end finishes it and a failed run removes it, so the parent does not keep a child
// whose run is over.
Sablon::Results Sablon::runTranscribeTask(SampleSource& audio,
                                          const std::optional<DecodingOptions>& decodeOptions,
                                          const DecodingCallback& callback, const SegmentDiscoveryCallback& segmentCallback,
                                          std::stop_token stopAfterWindow, const TranscriptionResumption& resumption) {
    loadModelsIfNeeded();
    // Thrown before the progress is touched, so there is no child to take back.
    if (!tokenizer_) throw ZovozazOrezi::tokenizerUnavailable();
    // Kept in a local because another run may replace progress_ in the meantime, and the child
    // must be finished or removed on the parent it was added to.
    auto parent = progress();
    {
        const std::lock_guard lock(sharedStateMutex_);
        // Only a total that is still unset becomes 1. transcribeChunked has already raised it to
        // its number of chunks, and that number must stand.
        if (parent->totalUnitCount() < 1) parent->setTotalUnitCount(1);
    }
    const auto child = std::make_shared<Progress>();
    parent->addChild(child, 1);
    auto task = setupTranscribeTask(currentTimings(), child, audioProcessor_, audioEncoder_,
                                    featureExtractor_, segmentSeeker_, textDecoder_, tokenizer_);
    // The callbacks and the resume point must be in place before run, which does the whole
    // transcription before it returns.
    task->setSegmentDiscoveryCallback(segmentCallback);
    task->setCheckpointCallback(resumption.onCheckpoint);
    task->setResumePoint(resumption.from);
    std::shared_ptr<TranscriptionResult> result;
    try {
        result = task->run(audio, decodeOptions, callback, {}, stopAfterWindow);
    } catch (const CancellationError&) {
        // A cancelled run gives up the shared progress as well as its child. Other failures take
        // back only the child and leave the parent to the runs that still report to it.
        parent->removeChild(child);
        replaceProgress();
        throw;
    } catch (...) {
        parent->removeChild(child);
        throw;
    }
    if (decodeOptions && decodeOptions->verbose) result->logTimings();
    {
        const std::lock_guard lock(sharedStateMutex_);
        // Finishing and testing share one lock, so when two runs end together the later one sees
        // the full count. With a total of 3, the third child to finish makes way for a new
        // Progress. The comparison with `parent` keeps a progress that has replaced it from being
        // thrown away.
        parent->finishChild(child);
        if (progress_ == parent && parent->completedUnitCount() >= parent->totalUnitCount()) {
            progress_ = std::make_shared<Progress>();
        }
    }
    return {result};
}

// Gives one outcome per array, in input order, and an empty vector for no arrays. If the sizes do
// not match, nothing is transcribed and the single error from unbalanced comes back.
std::vector<Sablon::Outcome> Sablon::transcribeWithOptions(
    const std::vector<std::span<const float>>& audioArrays,
    const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
    const std::optional<std::vector<std::int64_t>>& seekOffsets, const DecodingCallback& callback,
    std::stop_token stopAfterWindow) {
    const auto scope = operationScope();
    if (decodeOptionsArray.size() != audioArrays.size()) {
        return unbalanced("The number of audio arrays and decoding options must be balanced.");
    }
    if (seekOffsets && seekOffsets->size() != audioArrays.size()) {
        return unbalanced("The number of audio arrays and seek offset indexes must be balanced.");
    }
    std::int64_t workers = 0;
    // The largest worker count sets the batch size for every array, and missing options count as
    // 0. Counts of 2, none and 4 give batches of 4; without a positive count all arrays form one
    // batch.
    for (const auto& options : decodeOptionsArray) workers = std::max(workers, options ? options->concurrentWorkerCount : 0);
    const auto batchSize = workers > 0 ? static_cast<std::size_t>(workers) : std::max<std::size_t>(audioArrays.size(), 1);

    std::vector<Outcome> outcomes;
    outcomes.reserve(audioArrays.size());
    // Ten arrays in batches of 4 start at 0, 4 and 8, and the last batch is cut to 2. `first` is
    // also passed on, so that progress reports carry the index in the whole input.
    for (std::size_t first = 0; first < audioArrays.size(); first += batchSize) {
        const auto count = std::min(batchSize, audioArrays.size() - first);
        const auto offsets = seekOffsets ? std::optional(std::span(*seekOffsets).subspan(first, count)) : std::nullopt;
        auto batch = transcribeBatch(std::span(audioArrays).subspan(first, count),
                                     std::span(decodeOptionsArray).subspan(first, count), offsets, callback, first,
                                     stopAfterWindow);
        std::move(batch.begin(), batch.end(), std::back_inserter(outcomes));
    }
    return outcomes;
}

// Fills one slot per array. An exception is stored in the slot and the loop goes on, so one
// failing array does not cost the others their results. Options and offsets must be at least as
// long as the arrays: transcribeWithOptions checks this, and transcribeChunked builds them to
// equal length.
std::vector<Sablon::Outcome> Sablon::transcribeBatch(std::span<const std::span<const float>> audioArrays,
                                                     std::span<const std::optional<DecodingOptions>> decodeOptionsArray,
                                                     std::optional<std::span<const std::int64_t>> seekOffsets,
                                                     const DecodingCallback& callback, std::size_t firstIndex,
                                                     std::stop_token stopAfterWindow) {
    const auto count = audioArrays.size();
    std::vector<Outcome> outcomes(count);
    // One after another: the kernels of each transcription already use every thread of the budget,
    // and two at once only contend for them (a 606-s recording in 30-s pieces on tiny took 1.4x as
    // long two at a time on two threads, 1.9x on four).
    for (std::size_t position = 0; position < count; ++position) {
        SegmentDiscoveryCallback segmentCallback = segmentDiscoveryCallback_;
        // Segments count from the start of their own array. With offsets given they are moved to
        // their place in the recording before being reported: seek 16000 in a chunk at 480000
        // becomes 496000.
        if (segmentCallback && seekOffsets) {
            segmentCallback = [discovered = segmentDiscoveryCallback_, offset = (*seekOffsets)[position]](
                                  const std::vector<TranscriptionSegment>& segments) {
                auto shifted = segments;
                for (auto& segment : shifted) segment.seek += offset;
                discovered(shifted);
            };
        }
        try {
            // Position 1 of a batch that starts at 4 is reported as array 5.
            outcomes[position] = transcribe(audioArrays[position], decodeOptionsArray[position],
                                            reportingArrayIndex(callback, static_cast<std::int64_t>(firstIndex + position)),
                                            segmentCallback, stopAfterWindow);
        } catch (...) {
            outcomes[position] = std::current_exception();
        }
    }
    return outcomes;
}

// Each array gets a copy of the same options, so their worker count alone sets the batch size. The
// spans view the caller's vectors and are used only until this returns.
std::vector<Sablon::Outcome> Sablon::transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                                                           const std::optional<DecodingOptions>& decodeOptions,
                                                           const DecodingCallback& callback) {
    const std::vector<std::span<const float>> arrays(audioArrays.begin(), audioArrays.end());
    return transcribeWithOptions(arrays, std::vector<std::optional<DecodingOptions>>(arrays.size(), decodeOptions),
                                 std::nullopt, callback);
}

std::vector<std::optional<Sablon::Results>> Sablon::transcribe(const std::vector<std::vector<float>>& audioArrays,
                                                               const std::optional<DecodingOptions>& decodeOptions,
                                                               const DecodingCallback& callback) {
    return withoutErrors(transcribeWithResults(audioArrays, decodeOptions, callback));
}

// Loads all files first, transcribes those that could be loaded, then puts the load errors back so
// that outcome i belongs to path i.
std::vector<Sablon::Outcome> Sablon::transcribeWithResults(const std::vector<std::filesystem::path>& audioPaths,
                                                           const std::optional<DecodingOptions>& decodeOptions,
                                                           const DecodingCallback& callback) {
    const auto scope = operationScope();
    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = AudioProcessor::loadAudio(audioPaths, audioInputConfig_.channelMode);
    const auto seconds = secondsSince(start);
    updateTimings([&](auto& timings) { timings.audioLoading = seconds; });
    Logging::debug("Total Audio Loading and Converting Time:", seconds);

    reportTranscriptionState(TranscriptionState::transcribing);
    std::vector<std::vector<float>> arrays;
    for (const auto& audio : loaded) {
        // Files that failed to load are left out, so `arrays` can be shorter than `loaded`.
        if (const auto* samples = std::get_if<std::vector<float>>(&audio)) arrays.push_back(*samples);
    }
    const auto transcribed = transcribeWithResults(arrays, decodeOptions, callback);

    std::vector<Outcome> outcomes;
    // Moves on only for files that were loaded. If the second of three files failed, `transcribed`
    // holds two outcomes, and the merge gives the first, the load error, then the second. This
    // relies on one outcome per array, which holds because arrays and options are built to the
    // same length.
    auto next = transcribed.begin();
    for (const auto& audio : loaded) {
        if (const auto* error = std::get_if<std::exception_ptr>(&audio)) outcomes.emplace_back(*error);
        else outcomes.push_back(*next++);
    }
    reportTranscriptionState(TranscriptionState::finished);
    return outcomes;
}

std::vector<std::optional<Sablon::Results>> Sablon::transcribe(const std::vector<std::filesystem::path>& audioPaths,
                                                               const std::optional<DecodingOptions>& decodeOptions,
                                                               const DecodingCallback& callback) {
    return withoutErrors(transcribeWithResults(audioPaths, decodeOptions, callback));
}

// Reports the finished state when opening fails, when transcribing fails and on success, so that a
// listener is not left waiting. Errors are passed on after the report.
Sablon::Results Sablon::transcribe(const std::filesystem::path& audioPath,
                                   const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback,
                                   std::stop_token stopAfterWindow) {
    const auto scope = operationScope();
    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = std::chrono::steady_clock::now();
    // The file is decoded window by window as the transcription reads it; only its length is found here.
    std::optional<AudioFileSamples> fileSamples;
    try {
        // The optional lets the source be built inside the try block and still outlive it for the
        // transcription below.
        fileSamples.emplace(audioPath, audioInputConfig_.channelMode);
    } catch (...) {
        reportTranscriptionState(TranscriptionState::finished);
        throw;
    }
    const auto seconds = secondsSince(start);
    // Covers opening the file only; the decoding done later, during transcription, is not part of
    // this time.
    updateTimings([&](auto& timings) { timings.audioLoading = seconds; });
    Logging::debug("Audio loading and convert time:", seconds);
    Logging::logCurrentMemoryUsage("Audio Loading and Convert");

    reportTranscriptionState(TranscriptionState::transcribing);
    try {
        // The empty segment callback makes an unchunked run fall back to
        // segmentDiscoveryCallback_.
        auto results = transcribe(*fileSamples, decodeOptions, callback, {}, stopAfterWindow);
        reportTranscriptionState(TranscriptionState::finished);
        return results;
    } catch (...) {
        reportTranscriptionState(TranscriptionState::finished);
        throw;
    }
}

// Chunked audio can give several results, of which only the first is returned; nullptr means there
// were none.
std::shared_ptr<TranscriptionResult> Sablon::transcribeFirst(std::span<const float> audioArray,
                                                             const std::optional<DecodingOptions>& decodeOptions,
                                                             const DecodingCallback& callback) {
    const auto results = transcribe(audioArray, decodeOptions, callback);
    return results.empty() ? nullptr : results.front();
}

std::shared_ptr<TranscriptionResult> Sablon::transcribeFirst(const std::filesystem::path& audioPath,
                                                             const std::optional<DecodingOptions>& decodeOptions,
                                                             const DecodingCallback& callback) {
    const auto results = transcribe(audioPath, decodeOptions, callback);
    return results.empty() ? nullptr : results.front();
}

}  // namespace Sablon
