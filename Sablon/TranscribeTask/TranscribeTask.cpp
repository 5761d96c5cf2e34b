/*
 * Turns audio into timed text segments by sliding a window over each clip. A run prepares the
 * decoder, then repeats for each window: encode, refresh the prompt, decode, find segments, time
 * the words, choose the next seek, remember the text and collect the segments. One Run object
 * carries the state between these steps, so their order matters: several read what the previous
 * window left before it is replaced. The seek returned by one window is where the next begins, and
 * together with a copy of the carried state it forms a checkpoint from which a later run can go
 * on.
 */
#include "Sablon/TranscribeTask/TranscribeTask.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <limits>
#include <numeric>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Text/CharacterClasses.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/FeatureExtraction/SignpostInterval.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/SpeechEdges.hpp"
#include "Sablon/TextDecoder/DecoderPrompt.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TextDecoder/TokenText.hpp"
#include "Sablon/TranscribeTask/HallucinationSilence.hpp"
#include "Sablon/TranscribeTask/SegmentAlignmentRows.hpp"
#include "Sablon/TranscribeTask/TranscribeLogging.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;

namespace {

// Whether the window closed its last segment and then ended: text, a timestamp, the end token.
bool endsWithSingleTimestamp(const std::vector<std::int64_t>& tokens, std::int64_t timeTokenBegin) {
    // Counts from the back, 1 being the last token. The size test in the return comes first and
    // short-circuits, so a list of fewer than three tokens is never indexed.
    const auto isTimestamp = [&](std::size_t fromEnd) { return tokens[tokens.size() - fromEnd] >= timeTokenBegin; };
    // Text, timestamp, end gives true. Text, timestamp, timestamp, end gives false, since the
    // third token from the back is then a timestamp too.
    return tokens.size() >= 3 && !isTimestamp(3) && isTimestamp(2) && !isTimestamp(1);
}

// Where the window's audio holds speech, to put word and segment edges on it.
SpeechEdges speechEdges(TranscribeRun& run, const TranscribeWindow& window) {
    // The second argument is the window's start in seconds, which puts the edges on the same clock
    // as the segments, counted from the start of the audio and not of the window.
    return SpeechEdges(run.samples.samples(window.seek, window.segmentSize),
                       static_cast<float>(window.seek) / static_cast<float>(Constants::sampleRate));
}

}  // namespace

// Only the progress and the audio processor get a default when null. A null tokenizer is accepted
// here and refused once run is called.
TranscribeTask::TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<Progress> progress,
                               std::shared_ptr<AudioProcessing> audioProcessor,
                               std::shared_ptr<AudioEncoding> audioEncoder,
                               std::shared_ptr<FeatureExtracting> featureExtractor,
                               std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
                               std::shared_ptr<const WhisperTokenizer> tokenizer)
    : timings_(currentTimings),
      progress_(progress ? std::move(progress) : std::make_shared<Progress>()),
      audioEncoder_(std::move(audioEncoder)),
      featureExtractor_(std::move(featureExtractor)),
      segmentSeeker_(std::move(segmentSeeker)),
      textDecoder_(std::move(textDecoder)),
      audioProcessor_(audioProcessor ? std::move(audioProcessor) : std::make_shared<AudioProcessor>()),
      tokenizer_(std::move(tokenizer)),
      windowId_(std::make_shared<std::atomic<std::int64_t>>(0)) {}

TranscribeTask::~TranscribeTask() = default;

// Wraps the array as a sample source that lives for the whole call, so arrays and other sources go
// through the same pipeline below.
std::shared_ptr<TranscriptionResult> TranscribeTask::run(std::span<const float> audioArray,
                                                         std::optional<DecodingOptions> decodeOptions,
                                                         DecodingCallback callback, std::stop_token stop,
                                                         std::stop_token stopAfterWindow) {
    ArraySamples samples(audioArray);
    return run(samples, std::move(decodeOptions), std::move(callback), std::move(stop), std::move(stopAfterWindow));
}

// Sets up the run, walks the clips in order and builds the result. Cancelling through `stop`
// throws and gives no result, while `stopAfterWindow` ends the loop normally and returns the
// finished windows marked incomplete.
std::shared_ptr<TranscriptionResult> TranscribeTask::run(SampleSource& audio, std::optional<DecodingOptions> decodeOptions,
                                                         DecodingCallback callback, std::stop_token stop,
                                                         std::stop_token stopAfterWindow) {
    const SignpostInterval interval("TranscribeAudio", Logging::TranscribeTask::signposter());
    // Keeps an earlier start if the timings handed to the constructor already hold one, so the
    // full pipeline time can include work done before this call.
    timings_.pipelineStart = std::min(timings_.pipelineStart, currentAbsoluteTime());
    Logging::debug("Starting pipeline at: " + currentDateText());
    if (!tokenizer_) throw ZovozazOrezi::tokenizerUnavailable();

    Run run(audio, decodeOptions.value_or(DecodingOptions()), windowCallback(std::move(callback)), std::move(stop),
            std::move(stopAfterWindow));
    run.options.checkSearchSettings();
    run.options.verbose = Logging::currentLevel() != Logging::LogLevel::none;
    // Run copied the options when it was constructed, before `verbose` was set, so the window's
    // options are copied again to match.
    run.windowOptions = run.options;
    run.language = run.options.language;
    run.windowLanguage = run.options.language;
    const double firstClipTime = run.options.clipTimestamps.empty() ? 0.0 : run.options.clipTimestamps.front();
    // Only the first clip's start is subtracted: 60 seconds of audio with a first clip time of 10
    // counts as 50, whatever gaps lie between later clips.
    timings_.inputAudioSeconds = static_cast<double>(audio.size()) / Constants::sampleRate - firstClipTime;

    // Must come before resume, which overwrites some of the state set up above, and before the
    // first window, which needs the decoder inputs.
    startRun(run);

    const auto clips = run.options.prepareSeekClips(audio.size());
    Logging::debug("Decoding seek clips: " + describe(clips));
    // Progress is counted in samples of the clips, not of the audio: clips (0, 160000) and
    // (320000, 480000) give a total of 320000.
    progress_->setTotalUnitCount(std::accumulate(clips.begin(), clips.end(), std::int64_t{0},
                                                 [](std::int64_t sum, const SeekClip& clip) { return sum + (clip.end - clip.start); }));
    // Runs after the total is set, because it also sets how much of that total is already
    // complete.
    if (resumePoint_) resume(run, *resumePoint_, clips);
    const auto loop = std::chrono::steady_clock::now();
    const auto firstClip = resumePoint_ ? resumePoint_->clip : 0;
    for (auto clip = clips.begin() + firstClip; clip != clips.end() && !run.stoppedEarly; ++clip) {
        // Clips need not be in order of time, so the earliest start among those still to come
        // limits what a window may release. After the last clip the value is the largest integer,
        // which sets no limit.
        run.laterClipsStart = std::accumulate(std::next(clip), clips.end(), std::numeric_limits<std::int64_t>::max(),
                                              [](std::int64_t earliest, const SeekClip& later) {
                                                  return std::min(earliest, later.start);
                                              });
        // The index tells the resumed clip, which begins at the checkpoint's seek, from the later
        // ones, which begin at their own start.
        const auto index = clip - clips.begin();
        // Clip times before the audio start at its beginning.
        const auto seek = resumePoint_ && index == resumePoint_->clip ? resumePoint_->seek
                                                                       : std::max<std::int64_t>(clip->start, 0);
        transcribeClip(run, *clip, index, seek);
    }

    // Windows stop short of a clip's end by the window clip length, so the count can fall below
    // the total even when all is done. A run stopped early keeps its true count.
    if (!run.stoppedEarly) progress_->setCompletedUnitCount(progress_->totalUnitCount());
    timings_.decodingLoop = secondsSince(loop);
    timings_.fullPipeline = currentAbsoluteTime() - timings_.pipelineStart;
    // Moves the segments out of the run, so nothing after this may read them from there.
    auto result = finalizeTranscriptionResult(run.tokens, std::move(run.segments), run.language, timings_);
    if (run.stoppedEarly) result->setIncomplete(true);
    result->setForeignSpeechWindows(std::move(run.foreignSpeechWindows));
    return result;
}

// Prepares the decoder inputs from the start of transcript token alone, then lets the prefill
// extend them with the prompt from the run's options. The inputs are reused by all windows of the
// run.
void TranscribeTask::startRun(Run& run) {
    const auto setup = std::chrono::steady_clock::now();
    run.inputs = textDecoder_->prepareDecoderInputs({tokenizer_->specialTokens().startOfTranscriptToken});
    timings_.decodingInit = secondsSince(setup);
    Logging::debug("Decoder init time: ", timings_.decodingInit);

    const auto prefill = std::chrono::steady_clock::now();
    if (run.options.usePrefillPrompt) textDecoder_->prefillDecoderInputs(*run.inputs, run.options);
    timings_.prefill = secondsSince(prefill);
    Logging::debug("Prefill time: ", timings_.prefill);
    // Read after the prefill, so it covers the prompt just processed. resetDecoderInputs goes back
    // to this length between windows.
    run.prefilledCacheSize = static_cast<std::int64_t>(run.inputs->cacheLength.valueAt(0));
    Logging::debug("Prefill prompt: " + promptDescription(*tokenizer_, run.inputs->initialPrompt));

    // Measuring reads the whole audio, so it has to happen before transcribeWindow starts
    // releasing samples.
    if (run.options.wholeAudioLogMel.value_or(false)) {
        const auto mel = std::chrono::steady_clock::now();
        run.wholeAudioLogMel = WholeAudioLogMel::measure(
            *featureExtractor_, *audioProcessor_, run.samples,
            featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples));
        timings_.logmels += secondsSince(mel);
        Logging::debug("Loudest log-mel value of the audio: ", run.wholeAudioLogMel->loudest());
    }
}

// Decodes one clip window by window, each starting where the last one said to. A seek at or past
// the limit, as a resumed run may bring, decodes nothing.
void TranscribeTask::transcribeClip(Run& run, const SeekClip& clip, std::int64_t clipIndex, std::int64_t seek) {
    const auto clipSamples = run.options.windowClipSamples();
    run.completedBeforeClip = progress_->completedUnitCount();
    // Counts the part of the clip that a resumed run had already done. For a clip from 320000 to
    // 480000 resumed at 400000, that adds 80000.
    if (seek > clip.start) progress_->setCompletedUnitCount(run.completedBeforeClip + (std::min(seek, clip.end) - clip.start));
    // The last stretch of a clip is not given a window of its own. With a clip end of 480000 and
    // 16000 clip samples, a window starts only below 464000.
    while (seek < clip.end - clipSamples) {
        // Tested only when another window is due, so a request made during the final window of the
        // last clip still gives a complete result.
        if (run.stopAfterWindow.stop_requested()) {
            run.stoppedEarly = true;
            return;
        }
        seek = transcribeWindow(run, clip, seek);
        // Called after the window's segments are collected, so the saved seek and the saved
        // segments agree. The callback runs on this thread and holds up the next window.
        if (checkpointCallback_) checkpointCallback_(checkpoint(run, clipIndex, seek));
    }
}

// Restores what checkpoint saved. The decoder inputs are not part of it: startRun has made fresh
// ones, and promptWindow fills them again when the restored text differs from the prompt in use.
void TranscribeTask::resume(Run& run, const TranscribeCheckpoint& checkpoint, const std::vector<SeekClip>& clips) {
    const auto clipCount = static_cast<std::int64_t>(clips.size());
    // A clip index equal to the number of clips is valid and means nothing is left to do. The
    // tests run in this order so that `clips` is indexed only with an index in range.
    if (checkpoint.clip < 0 || checkpoint.clip > clipCount ||
        (checkpoint.clip < clipCount && checkpoint.seek < std::max<std::int64_t>(clips[checkpoint.clip].start, 0))) {
        throw ZovozazOrezi::transcriptionFailed("The checkpoint to resume from lies outside the audio's clips");
    }
    run.segments = checkpoint.segments;
    // The token list is not saved separately, as it is the segments' tokens joined in order, just
    // as collectWindowSegments builds it.
    for (const auto& segment : run.segments) run.tokens.insert(run.tokens.end(), segment.tokens.begin(), segment.tokens.end());
    run.previousText = checkpoint.previousText;
    run.lastSpeech = checkpoint.lastSpeech;
    run.lastWordEnd = checkpoint.lastWordEnd;
    run.language = checkpoint.language;
    run.windowLanguage = checkpoint.windowLanguage;
    run.foreignSpeechWindows = checkpoint.foreignSpeechWindows;
    // Counts only the clips before the resumed one. transcribeClip adds the finished part of that
    // clip itself.
    progress_->setCompletedUnitCount(std::accumulate(clips.begin(), clips.begin() + checkpoint.clip, std::int64_t{0},
                                                     [](std::int64_t sum, const SeekClip& clip) {
                                                         return sum + (clip.end - clip.start);
                                                     }));
}

// Copies the state, so the run can go on changing while the receiver keeps the checkpoint. A field
// of Run that influences later windows must be added both here and in resume, or a resumed run
// will differ from an unbroken one.
TranscribeCheckpoint TranscribeTask::checkpoint(const Run& run, std::int64_t clipIndex, std::int64_t seek) const {
    return {.clip = clipIndex,
            .seek = seek,
            .segments = run.segments,
            .previousText = run.previousText,
            .lastSpeech = run.lastSpeech,
            .lastWordEnd = run.lastWordEnd,
            .language = run.language,
            .windowLanguage = run.windowLanguage,
            .foreignSpeechWindows = run.foreignSpeechWindows};
}

// Decodes one window and returns the sample at which the next should start. The result is always
// past `seek`, which is what lets the loop in transcribeClip end.
std::int64_t TranscribeTask::transcribeWindow(Run& run, const SeekClip& clip, std::int64_t seek) {
    const auto sampleCount = run.samples.size();
    const std::int64_t windowSamples = featureExtractor_->windowSamples().value_or(Constants::defaultWindowSamples);
    const Window window{
        .seek = seek,
        .segmentSize = std::min({windowSamples, sampleCount - seek, clip.end - seek}),
        .windowSamples = windowSamples,
    };
    // A clip reaching past the samples has nothing more to decode.
    if (window.segmentSize <= 0) return clip.end;
    // Seeks only move forward within a clip, so nothing before this window is read again.
    run.samples.release(std::min(seek, run.laterClipsStart));
    logWindow(window);

    const auto encoderOutput = encodeWindow(run, window);
    promptWindow(run);
    // Saved before decoding, which gets the run by reference and may choose another language for
    // this window.
    const auto languageBefore = run.windowLanguage;
    const auto result = decodeWithFallback(run, encoderOutput, window.seek);

    const auto windowing = std::chrono::steady_clock::now();
    const auto& special = tokenizer_->specialTokens();
    // The number of segments collected so far is passed along because the window's segments
    // continue the run's list.
    const auto found = segmentSeeker_->findSeekPointAndSegments(
        result, run.options, static_cast<std::int64_t>(run.segments.size()), seek, window.segmentSize,
        Constants::sampleRate, special.timeTokenBegin, special.specialTokenBegin, *tokenizer_);
    // Never behind the window's start, even if the seeker answers with an earlier position. The
    // steps below may still change it.
    std::int64_t newSeek = std::max(found.seek, seek);
    auto segments = found.segments;
    if (segments) {
        // The audio after a repeat it made up is still unheard.
        if (const auto repeatEnd = dropRepeatedPrompt(run, *segments); repeatEnd && segments->empty()) {
            // Needed only when the repeat was the window's sole segment. A repeat ending at 2.5
            // seconds, at 16000 samples a second, sets the seek to 40000. If other segments
            // remain, the seeker's position stands.
            newSeek = static_cast<std::int64_t>(*repeatEnd * static_cast<float>(Constants::sampleRate));
        }
    }
    if (choosesLanguagePerWindow(run)) {
        // Silence sounds like some language too: the next window goes on in the one before.
        if (!segments) {
            run.windowLanguage = languageBefore;
        } else {
            // The run's language is taken from the first window that has segments and then stays,
            // while each segment carries the language of its own window.
            if (!run.language) run.language = run.windowLanguage;
            for (auto& segment : *segments) segment.language = run.windowLanguage;
        }
    }
    noteForeignSpeech(run, window, encoderOutput, segments);

    if (run.options.wordTimestamps && result.cache && result.cache->alignmentWeights) {
        segments = addWordTimestamps(run, window, encoderOutput, result, segments, newSeek);
        // The next window starts where the last word ends, earlier than the timestamps say too (they often
        // reach into the next word), unless the window closed its last segment and ended, as published.
        const bool closed = endsWithSingleTimestamp(result.tokens, special.timeTokenBegin);
        // With the last segment ending at 12.5 seconds and 16000 samples a second, the next window
        // starts at 200000. An end at or before this window's start is ignored, as it would give
        // no advance.
        if (segments && !segments->empty() && !closed) {
            const auto lastWordEnd = static_cast<std::int64_t>(segments->back().end * Constants::sampleRate);
            if (lastWordEnd > seek) newSeek = lastWordEnd;
        }
        // Comes after the last word's end has been applied, so the cut starts from that seek and
        // has the final say on it.
        if (segments && run.options.hallucinationSilenceThreshold) {
            newSeek = dropHallucinations(run, window, result, *segments, newSeek);
        }
    } else if (segments) {
        // Without word times there are no words to move onto the speech, so the segments' own
        // edges are moved instead.
        speechEdges(run, window).snapSegments(*segments);
    }
    // Limits the advance rather than the sum, which a huge limit would overflow.
    if (run.options.maxWindowSeek) newSeek = seek + std::min(newSeek - seek, *run.options.maxWindowSeek);
    if (newSeek <= seek) {
        // Decoding the same window again from the same inputs would give the same answer for ever.
        Logging::info("Seek did not advance at " + std::to_string(seek) + ", moving past the window");
        // The size was checked to be above zero at the top, so this is a real advance. It also
        // replaces a seek that went backwards, for example one set from a dropped repeat.
        newSeek = seek + window.segmentSize;
    }

    // Has to come before the segments are moved into the run below, since it reads their tokens.
    rememberWindowText(run, result, segments);
    if (segments) {
        collectWindowSegments(run, window, std::move(*segments));
        timings_.decodingWindowing += secondsSince(windowing);
        timings_.totalDecodingWindows += 1;
        updateWindowId();
        resetDecoderInputs(run);
        // Computed from the clip's base rather than added up, so overlapping windows are not
        // counted twice. The seek may pass the clip's end and is capped there: a clip from 320000
        // to 480000 never adds more than 160000.
        progress_->setCompletedUnitCount(run.completedBeforeClip + (std::min(newSeek, clip.end) - clip.start));
    }
    return newSeek;
}

// Pads the window to the model's length, then makes the log-mel and the encoder output, timing
// each stage. Cancellation is checked between stages, so a request waits for the current one to
// finish. A stage that returns nothing ends the run with an error.
Platform::ML::MultiArray TranscribeTask::encodeWindow(Run& run, const Window& window) {
    const auto audio = std::chrono::steady_clock::now();
    const auto samples = run.samples.samples(window.seek, window.segmentSize);
    const auto padded = audioProcessor_->padOrTrim(samples, 0, window.windowSamples);
    if (!padded) throw ZovozazOrezi::transcriptionFailed("Audio samples are nil");
    windowPreprocess(*padded, window.seek, window.segmentSize);
    timings_.audioProcessing += secondsSince(audio);
    timings_.totalAudioProcessingRuns += 1;
    run.checkCancellation();

    const auto mel = std::chrono::steady_clock::now();
    auto features = featureExtractor_->logMelSpectrogram(*padded);
    // The frame count covers only real audio and leaves out the padding: at a hop of 160, 80000
    // samples are 500 frames. Null features are skipped here and reported below, after the timings
    // and the cancellation check.
    if (features && run.wholeAudioLogMel) run.wholeAudioLogMel->apply(*features, window.segmentSize / Constants::hopLength);
    timings_.logmels += secondsSince(mel);
    timings_.totalLogmelRuns += 1;
    run.checkCancellation();
    if (!features) throw ZovozazOrezi::transcriptionFailed("Mel output is nil");

    const auto encoding = std::chrono::steady_clock::now();
    auto encoderOutput = audioEncoder_->encodeFeatures(*features);
    timings_.encoding += secondsSince(encoding);
    timings_.totalEncodingRuns += 1;
    if (!encoderOutput) throw ZovozazOrezi::transcriptionFailed("Encoder output is nil");
    Logging::info("Decoding " + secondsText(window.seek) + "s - " + secondsText(window.seek + window.segmentSize) + "s");
    run.checkCancellation();
    return std::move(*encoderOutput);
}

// Tries a separate alignment pass over the final text first and falls back on the weights gathered
// during decoding when that gives nothing. Returns nothing if both fail, and the window then
// counts as one without segments.
std::optional<std::vector<TranscriptionSegment>> TranscribeTask::addWordTimestamps(
    Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput, const DecodingResult& result,
    const std::optional<std::vector<TranscriptionSegment>>& segments, std::int64_t decodedEnd) {
    const auto alignment = std::chrono::steady_clock::now();
    const auto windowSegments = segments.value_or(std::vector<TranscriptionSegment>{});
    auto timed = addForcedWordTimestamps(run, window, encoderOutput, windowSegments);
    // The snapping needs the end of the last word of earlier windows, so `lastWordEnd` is updated
    // only afterwards. The loop leaves it at the last segment that has words, or unchanged if none
    // has.
    if (timed) {
        speechEdges(run, window)
            .snapWords(*timed, run.lastWordEnd, static_cast<float>(decodedEnd) / static_cast<float>(Constants::sampleRate));
        for (const auto& segment : *timed) {
            if (segment.words && !segment.words->empty()) run.lastWordEnd = segment.words->back().end;
        }
    } else {
        timed = addDecodedWordTimestamps(run, window, result, windowSegments);
    }
    timings_.decodingWordTimestamps += secondsSince(alignment);
    timings_.totalTimestampAlignmentRuns += 1;
    if (!timed) return std::nullopt;
    // Written as a negation so that a segment whose times are not numbers is removed as well as
    // one of zero or negative length.
    std::erase_if(*timed, [](const TranscriptionSegment& segment) { return !(segment.end > segment.start); });
    logWords(*timed);
    return timed;
}

std::optional<std::vector<TranscriptionSegment>> TranscribeTask::addForcedWordTimestamps(
    const Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput,
    const std::vector<TranscriptionSegment>& segments) {
    // The published alignment: start of transcript, language and task as decoded, notimestamps, the text
    // and the end; no previous text, prefix or timestamps to pull the attention away from the words.
    auto forcedOptions = run.options;
    forcedOptions.language = choosesLanguagePerWindow(run) ? run.windowLanguage : run.language;
    forcedOptions.withoutTimestamps = true;
    forcedOptions.promptTokens.reset();
    forcedOptions.prefixTokens.reset();
    auto tokens = buildDecoderPrompt(*tokenizer_, textDecoder_->isModelMultilingual(), forcedOptions).tokens;
    // Taken before the text is appended. A prompt of four tokens gives 3, the index of its last
    // token.
    const auto firstTextRow = static_cast<std::int64_t>(tokens.size()) - 1;
    const auto& special = tokenizer_->specialTokens();
    for (const auto& segment : segments) {
        // Only text tokens go in. The segments' timestamps and other special tokens would break
        // the plain sequence the alignment expects.
        std::copy_if(segment.tokens.begin(), segment.tokens.end(), std::back_inserter(tokens),
                     [&](std::int64_t token) { return token < special.specialTokenBegin; });
    }
    tokens.push_back(special.endToken);
    const auto weights = textDecoder_->forcedAlignmentWeights(encoderOutput, tokens);
    if (!weights) return std::nullopt;
    return segmentSeeker_->addForcedWordTimestamps(
        segments, *weights, firstTextRow, *tokenizer_, window.seek, window.segmentSize,
        Constants::defaultPrependPunctuations, Constants::defaultAppendPunctuations,
        static_cast<float>(window.seek) / static_cast<float>(Constants::sampleRate));
}

std::optional<std::vector<TranscriptionSegment>> TranscribeTask::addDecodedWordTimestamps(
    const Run& run, const Window& window, const DecodingResult& result,
    const std::vector<TranscriptionSegment>& windowSegments) {
    // The result starts at the prompt's start of transcript; a previous-text prompt comes before it.
    const auto& prompt = run.inputs->initialPrompt;
    // With four tokens of previous text ahead of it, the start of transcript is at index 4 and so
    // is the first result row. If it is not found, the rows are read from 0.
    const auto startOfTranscript = std::find(prompt.begin(), prompt.end(), tokenizer_->specialTokens().startOfTranscriptToken);
    const std::int64_t firstResultRow = startOfTranscript == prompt.end() ? 0 : startOfTranscript - prompt.begin();
    const auto alignmentWeights =
        segmentAlignmentRows(*result.cache->alignmentWeights, firstResultRow, result.tokens, windowSegments);
    return segmentSeeker_->addWordTimestamps(windowSegments, alignmentWeights, *tokenizer_, window.seek,
        window.segmentSize, Constants::defaultPrependPunctuations, Constants::defaultAppendPunctuations,
        static_cast<float>(window.seek) / static_cast<float>(Constants::sampleRate), run.options, timings_);
}

// Passes the segments through windowPostProcess, reports them and appends them to the run. The
// callback gets the processed segments before they are moved, and the list may be empty if the
// earlier steps dropped them all.
void TranscribeTask::collectWindowSegments(Run& run, const Window& window, std::vector<TranscriptionSegment> segments) {
    segments = windowPostProcess(window.seek, window.segmentSize, std::move(segments));
    logSegments(segments);
    if (segmentDiscoveryCallback_) segmentDiscoveryCallback_(segments);
    for (auto& segment : segments) {
        run.tokens.insert(run.tokens.end(), segment.tokens.begin(), segment.tokens.end());
        run.segments.push_back(std::move(segment));
    }
}

void TranscribeTask::resetDecoderInputs(Run& run) {
    // The whole cache: a window's prompt and tokens may reach past the sample length.
    run.inputs->reset(run.prefilledCacheSize, run.inputs->maxSequenceLength());
}

// Gathers the window's times in seconds for cutHallucinations, then puts the surviving segments
// back into `segments` and returns the seek it chose.
std::int64_t TranscribeTask::dropHallucinations(Run& run, const Window& window, const DecodingResult& result,
                                               std::vector<TranscriptionSegment>& segments, std::int64_t newSeek) {
    const auto seconds = [](std::int64_t samples) {
        return static_cast<float>(samples) / static_cast<float>(Constants::sampleRate);
    };
    const WindowTimes times{
        .start = seconds(window.seek),
        .end = seconds(window.seek + window.segmentSize),
        .contentEnd = seconds(run.samples.size()),
        .lastSpeech = run.lastSpeech,
        .endsWithSingleTimestamp = endsWithSingleTimestamp(result.tokens, tokenizer_->specialTokens().timeTokenBegin),
    };
    auto cut = cutHallucinations(std::move(segments), *run.options.hallucinationSilenceThreshold, times, window.seek,
                                 window.segmentSize, newSeek);
    segments = std::move(cut.segments);
    // Searches from the back for the last segment that still has words. If the cut left none,
    // `lastSpeech` keeps its value from an earlier window.
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (segment->words && !segment->words->empty()) {
            run.lastSpeech = segment->words->back().end;
            break;
        }
    }
    return cut.seek;
}

// Prompted with the text before it, a window that opens on silence may say that text again: a first
// segment whose words repeat the start of the last one's is dropped, and its end returned.
std::optional<float> TranscribeTask::dropRepeatedPrompt(const Run& run, std::vector<TranscriptionSegment>& segments) const {
    // A window decoded without previous text cannot be repeating its prompt. The window's options
    // still hold the prompt it was decoded with, and the run's last segment is still the previous
    // window's, because both are updated later.
    if (segments.empty() || run.segments.empty() || !run.windowOptions.promptTokens) return std::nullopt;
    const auto specialTokenBegin = tokenizer_->specialTokens().specialTokenBegin;
    const auto wordsOf = [&](const TranscriptionSegment& segment) {
        std::vector<std::int64_t> text;
        std::copy_if(segment.tokens.begin(), segment.tokens.end(), std::back_inserter(text),
                     [&](std::int64_t token) { return token < specialTokenBegin; });
        // Starts with one empty word and opens another only after a non-empty one, so runs of
        // punctuation and spaces count as a single break. "Hello, world!" becomes "hello" and
        // "world".
        std::vector<std::string> words(1);
        for (const unsigned char c : decodedText(*tokenizer_, text)) {
            // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are kept whole inside
            // words. Without this, accented letters and other scripts would act as separators.
            if (std::isalnum(c) || c >= 0x80) {
                words.back() += static_cast<char>(std::tolower(c));
            } else if (!words.back().empty()) {
                words.emplace_back();
            }
        }
        if (words.back().empty()) words.pop_back();
        return words;
    };
    const auto repeated = wordsOf(segments.front());
    const auto previous = wordsOf(run.segments.back());
    // The whole first segment must match the start of the previous one: after "We went home and
    // slept", the segment "we went home" is a repeat but "we went out" is not. A segment of
    // punctuation alone has no words and is kept.
    const bool repeats = !repeated.empty() && repeated.size() <= previous.size() &&
                         std::equal(repeated.begin(), repeated.end(), previous.begin());
    if (!repeats) return std::nullopt;
    const float end = segments.front().end;
    segments.erase(segments.begin());
    return end;
}

// Brings the window's options and the decoder's cached prompt in line with `previousText`. Must
// run before decoding, and after rememberWindowText has dealt with the window before.
void TranscribeTask::promptWindow(Run& run) {
    auto prompt = run.previousText.empty() ? std::nullopt : std::optional(run.previousText);
    // With previous text, a default limit on the first timestamp applies when the options set
    // none. Set before the early return, so it is right even when the prompt is unchanged.
    run.windowOptions.maxInitialTimestamp =
        prompt ? run.options.maxInitialTimestamp.value_or(Constants::previousTextMaxInitialTimestamp)
               : run.options.maxInitialTimestamp;
    // An unchanged prompt is already in the inputs, which saves running the prefill again.
    if (prompt == run.windowOptions.promptTokens) return;
    run.windowOptions.promptTokens = std::move(prompt);
    if (!run.options.usePrefillPrompt) return;
    // The cache is emptied before the new prompt goes in, or the new prompt would follow the old
    // one. The prefilled length is read again afterwards, as prompts differ in size.
    run.inputs->reset(0, run.inputs->maxSequenceLength());
    textDecoder_->prefillDecoderInputs(*run.inputs, run.windowOptions);
    run.prefilledCacheSize = static_cast<std::int64_t>(run.inputs->cacheLength.valueAt(0));
    Logging::debug("Prefill prompt updated to: " + promptDescription(*tokenizer_, run.inputs->initialPrompt));
}

// A window decoded at a high temperature is a guess: text that follows it is not prompted with it,
// nor with what came before.
void TranscribeTask::rememberWindowText(Run& run, const DecodingResult& result,
                                        const std::optional<std::vector<TranscriptionSegment>>& segments) {
    // A silent window leaves the prompt as it was.
    if (!segments) return;
    // A temperature of exactly 0.5 still keeps the text. Clearing also discards the initial prompt
    // from the options, which is not brought back later in the run.
    if (!run.options.conditionsOnPreviousText() || result.temperature > 0.5f) {
        run.previousText.clear();
        return;
    }
    // The text with its timestamps, as the window decoded it; the start of transcript, language, task and
    // end are the window's own.
    const auto& special = tokenizer_->specialTokens();
    for (const auto& segment : *segments) {
        // Text tokens lie below the special tokens and timestamps at the top of the range, so the
        // two tests leave out just the special tokens between them.
        std::copy_if(segment.tokens.begin(), segment.tokens.end(), std::back_inserter(run.previousText),
                     [&](std::int64_t token) { return token < special.specialTokenBegin || token >= special.timeTokenBegin; });
    }
    // The prompt keeps only the last of them, at most half the decoder's context.
    const auto kept = static_cast<std::ptrdiff_t>(run.inputs->maxSequenceLength());
    // Drops the oldest tokens from the front, which stops the text growing with the audio's
    // length: with a limit of 448, a list of 500 loses its first 52.
    if (std::ssize(run.previousText) > kept) run.previousText.erase(run.previousText.begin(), run.previousText.end() - kept);
}

void TranscribeTask::updateWindowId() {
    // Fallbacks are subtracted from the windows counted so far. windowCallback reads this value
    // when it numbers the progress reports.
    windowId_->store(static_cast<std::int64_t>(timings_.totalDecodingWindows - timings_.totalDecodingFallbacks));
}

DecodingCallback TranscribeTask::windowCallback(DecodingCallback callback) const {
    // An empty callback stays empty instead of being wrapped, so the decoder can still tell that
    // there is none.
    if (!callback) return {};
    // Holds the counter weakly, so a callback kept longer than the task does not keep it alive.
    // Once the counter is gone, the report is dropped and no answer is given.
    return [windowId = std::weak_ptr(windowId_), callback = std::move(callback)](
               const TranscriptionProgress& progress) -> std::optional<bool> {
        const auto id = windowId.lock();
        if (!id) return std::nullopt;
        // The progress arrives as const, so the window number is written to a copy.
        auto numbered = progress;
        numbered.windowId = id->load();
        return callback(numbered);
    };
}

// A hook that does nothing here. encodeWindow calls it with the padded audio, the seek and the
// number of real samples, before the log-mel is made.
void TranscribeTask::windowPreprocess(const Platform::ML::MultiArray&, std::int64_t, std::int64_t) {}

// The counterpart hook after decoding, which returns the segments unchanged. What it returns is
// what gets reported and collected.
std::vector<TranscriptionSegment> TranscribeTask::windowPostProcess(std::int64_t, std::int64_t,
                                                                    std::vector<TranscriptionSegment> originalSegments) {
    return originalSegments;
}

std::shared_ptr<TranscriptionResult> TranscribeTask::finalizeTranscriptionResult(
    const std::vector<std::int64_t>& tokens, std::vector<TranscriptionSegment> segments,
    const std::optional<std::string>& language, const TranscriptionTimings& timings) {
    // The text is decoded from the tokens of all windows joined together, with timestamps and
    // other special tokens left out. It is therefore built from the tokens and not from the
    // segments' own text.
    const auto specialTokenBegin = tokenizer_->specialTokens().specialTokenBegin;
    std::vector<std::int64_t> textTokens;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(textTokens),
                 [&](std::int64_t token) { return token < specialTokenBegin; });
    auto text = Platform::Text::trimmingHorizontalWhitespace(decodedText(*tokenizer_, textTokens));
    return std::make_shared<TranscriptionResult>(std::move(text),
                                                 std::move(segments),
                                                 language.value_or(std::string(Constants::defaultLanguageCode)),
                                                 timings, std::nullopt);
}

}  // namespace Sablon
