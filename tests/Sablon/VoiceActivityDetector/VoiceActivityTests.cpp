/*
 * Checks how audio is split at silences and how the results of the pieces are put back on the
 * recording's clock. Detectors turn samples into one flag per frame, the chunker cuts audio into
 * windows, and each chunk carries the index of its first sample, which the last tests use to shift
 * segment and word times. Audio runs at 16000 samples a second, so an expected index is a time in
 * seconds times 16000. The streaming reader is held to the same cuts as chunkAll. Result objects
 * are built anew in each test, because shifting changes them in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/TranscribeTask/CancellationError.hpp"
#include "Sablon/VoiceActivityDetector/AudioChunkReader.hpp"
#include "Sablon/VoiceActivityDetector/EnergyVAD.hpp"
#include "Sablon/VoiceActivityDetector/VADAudioChunker.hpp"

using namespace Sablon;

namespace {

// Answers with a fixed activity list whatever the samples.
class FixedActivity : public VoiceActivityDetector {
public:
    // The overlap is 0, so with a frameLength of 1600 flag i stands for samples i * 1600 up to (i
    // + 1) * 1600, a tenth of a second.
    FixedActivity(std::vector<bool> activity, std::int64_t frameLength)
        : VoiceActivityDetector(16000, frameLength, 0), activity_(std::move(activity)) {}
    std::vector<bool> voiceActivity(std::span<const float>) const override { return activity_; }

private:
    std::vector<bool> activity_;
};

// A 440 Hz tone of amplitude 0.5, with silence over the given second ranges.
std::vector<float> speech(double seconds, const std::vector<std::pair<double, double>>& pauses = {}) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double time = static_cast<double>(index) / 16000;
        // Pauses are half-open: with {0.2, 0.5} sample 3200 is the first silent one and sample
        // 8000 the first with tone again. Both are multiples of 1600, so no frame of that length
        // mixes tone and silence.
        const bool paused = std::any_of(pauses.begin(), pauses.end(),
                                        [&](const auto& pause) { return time >= pause.first && time < pause.second; });
        // The tone's root mean square is about 0.35, far above EnergyVAD's default threshold of
        // 0.02, while a paused stretch is exactly zero.
        samples[index] = paused ? 0.0f : static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * time));
    }
    return samples;
}

TEST(EnergyVAD, ThresholdOnRootMeanSquare) {
    const EnergyVAD vad;
    EXPECT_EQ(vad.frameLengthSamples(), 1600);
    EXPECT_EQ(vad.frameOverlapSamples(), 0);
    EXPECT_EQ(vad.energyThreshold(), 0.02f);
    EXPECT_EQ(vad.voiceActivity(std::vector<float>(3200, 0.05f)), (std::vector<bool>{true, true}));
    EXPECT_EQ(vad.voiceActivity(std::vector<float>(3200, 0.01f)), (std::vector<bool>{false, false}));
    // The one sample left over after two full frames still gets a flag of its own. The negative
    // level shows that squares decide: a plain mean of -0.05 would lie below the threshold.
    EXPECT_EQ(vad.voiceActivity(std::vector<float>(3201, -0.05f)), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(vad.voiceActivity({}).empty());
    // Exactly at the threshold is not voice.
    EXPECT_EQ(EnergyVAD(16000, 4, 0, 0.5f).voiceActivity(std::vector<float>(4, 0.5f)), std::vector<bool>{false});

    // Overlap lets a frame see into the next one.
    std::vector<float> samples(3200, 0.0f);
    std::fill(samples.begin() + 1600, samples.end(), 0.1f);
    // At 16000 these durations give frames of 1600 samples with an overlap of 800. The first frame
    // then reads samples 0 to 2400, the last 800 of them at 0.1, so its root mean square is 0.1 *
    // sqrt(800 / 2400), about 0.058. Without the overlap it would read only zeros.
    EXPECT_EQ(EnergyVAD::withDurations(16000, 0.1f, 0.05f).voiceActivity(samples), (std::vector<bool>{true, true}));
    EXPECT_EQ(EnergyVAD::withDurations(8000, 0.1f, 0.05f).frameOverlapSamples(), 400);
    EXPECT_EQ(vad.voiceActivityAsync(std::vector<float>(3200, 0.05f)).get().size(), 2u);
}

TEST(VoiceActivityDetector, RangesAndSilences) {
    const FixedActivity detector({false, true, true, false, true}, 1600);
    // Neighbouring true flags merge into one half-open sample range: flags 1 and 2 give 1600 to
    // 4800, flag 4 gives 6400 to 8000.
    EXPECT_EQ(detector.calculateActiveChunks(std::vector<float>(8000)),
              (std::vector<IndexRange>{{1600, 4800}, {6400, 8000}}));
    // Two whole frames would reach 3200, but the range must stop at the 2000 samples there are.
    EXPECT_EQ(FixedActivity({true, true}, 1600).calculateActiveChunks(std::vector<float>(2000)),
              (std::vector<IndexRange>{{0, 2000}}));
    EXPECT_EQ(detector.voiceActivityIndexToAudioSampleIndex(3), 4800);
    EXPECT_FLOAT_EQ(detector.voiceActivityIndexToSeconds(3), 0.3f);

    struct Case {
        std::vector<bool> activity;
        std::optional<IndexRange> expected;
    };
    // Expected ranges count frames and are half-open. In the first case two silences are equally
    // long and the earlier one wins; in the second the longest one runs to the end of the list.
    // With no silent frame the answer is nullopt, not an empty range.
    const std::vector<Case> cases = {
        {{true, false, false, true, false, false}, IndexRange{1, 3}},
        {{false, true, false, false, false}, IndexRange{2, 5}},
        {{true, true}, std::nullopt},
        {{}, std::nullopt},
        {{false}, IndexRange{0, 1}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(VoiceActivityDetector::findLongestSilence(testCase.activity), testCase.expected);
    }

    const auto tone = speech(1.0, {{0.2, 0.5}});
    EXPECT_EQ(AudioProcessor::calculateNonSilentChunks(tone), (std::vector<IndexRange>{{0, 3200}, {8000, 16000}}));
}

TEST(VADAudioChunker, ShortAudioIsOneChunk) {
    const VADAudioChunker chunker;
    const auto audio = speech(10);
    // 160000 samples fit in a window of 480000, so nothing is cut.
    const auto chunks = chunker.chunkAll(audio, 480000, std::nullopt);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].seekOffsetIndex, 0);
    EXPECT_EQ(chunks[0].audioSamples, audio);
}

TEST(VADAudioChunker, CutsAtWindowEndsOrInTheLongestSilence) {
    const VADAudioChunker chunker;
    struct Case {
        std::string name;
        std::vector<float> audio;
        std::vector<std::int64_t> offsets;
        std::vector<std::int64_t> ends;
    };
    // In "pause" the middle of the chosen silence is 25.0 s, and 25.0 * 16000 is the cut at
    // 400000. The pause at 10.0 s is just as long but lies in the window's first half. The next
    // window starts at that cut, meets no pause and ends at its full length, 880000. In "short
    // tail" the last 8000 of 968000 samples are in no chunk.
    const std::vector<Case> cases = {
        {"no silence", speech(40), {0, 480000}, {480000, 640000}},
        // The pause of 24.0–26.0 s is the longest in 15–30 s; the cut is at its middle frame.
        {"pause", speech(60, {{10.0, 12.0}, {24.0, 26.0}, {28.0, 28.5}}), {0, 400000, 880000}, {400000, 880000, 960000}},
        // The second window would end 0.5 s before the end: the cut stops chunking.
        {"short tail", speech(60.5), {0, 480000}, {480000, 960000}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto chunks = chunker.chunkAll(testCase.audio, 480000, std::nullopt);
        std::vector<std::int64_t> offsets;
        std::vector<std::int64_t> ends;
        for (const auto& chunk : chunks) {
            offsets.push_back(chunk.seekOffsetIndex);
            ends.push_back(chunk.seekOffsetIndex + static_cast<std::int64_t>(chunk.audioSamples.size()));
            EXPECT_LE(chunk.audioSamples.size(), 480000u);
            // The offset has to point into the whole recording: a chunk of the right length taken
            // from another place would pass the size check but not this one.
            EXPECT_TRUE(std::equal(chunk.audioSamples.begin(), chunk.audioSamples.end(),
                                   testCase.audio.begin() + chunk.seekOffsetIndex));
        }
        EXPECT_EQ(offsets, testCase.offsets);
        EXPECT_EQ(ends, testCase.ends);
    }
}

TEST(VADAudioChunker, FollowsClipTimestamps) {
    const VADAudioChunker chunker;
    const auto audio = speech(40);
    struct Case {
        std::vector<float> clipTimestamps;
        std::vector<IndexRange> expected;
    };
    // Timestamps are seconds, taken in pairs of start and end. A last one without a partner runs
    // to the end of the audio, so 38.0 gives 608000 to 640000. A clip of half a second, or one
    // that ends before it starts, gives no chunk.
    const std::vector<Case> cases = {
        {{5.0f, 10.0f}, {{80000, 160000}}},
        {{5.0f, 5.5f}, {}},
        {{8.0f, 2.0f}, {}},
        // A clip past the end of the audio stops at the end.
        {{35.0f, 90.0f}, {{560000, 640000}}},
        {{1.0f, 3.0f, 38.0f}, {{16000, 48000}, {608000, 640000}}},
    };
    for (const auto& testCase : cases) {
        const auto chunks = chunker.chunkAll(audio, 480000, DecodingOptions({.clipTimestamps = testCase.clipTimestamps}));
        std::vector<IndexRange> ranges;
        for (const auto& chunk : chunks) {
            ranges.push_back({chunk.seekOffsetIndex,
                              chunk.seekOffsetIndex + static_cast<std::int64_t>(chunk.audioSamples.size())});
        }
        EXPECT_EQ(ranges, testCase.expected) << testCase.clipTimestamps.front();
    }

    // Unlike an end past the audio, a start outside it is an error. The audio lasts 40 s, so these
    // two starts miss it on either side.
    for (const float start : {-5.0f, 45.0f}) {
        try {
            chunker.chunkAll(audio, 480000, DecodingOptions({.clipTimestamps = {start, 50.0f}}));
            ADD_FAILURE() << start;
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.message(), "startIndex is outside the buffer size");
        }
    }
    EXPECT_THROW(chunker.chunkAll(audio, 0, std::nullopt), std::invalid_argument);
}

// An array read as a file is: samples before the released position are gone, and the reader is
// watched for how far ahead of that position it asks.
class ReleasingSamples final : public SampleSource {
public:
    // Only a view is kept, so the audio must outlive this object and any source made by fromStart.
    explicit ReleasingSamples(std::span<const float> samples) : samples_(samples) {}

    std::int64_t size() const override { return std::ssize(samples_); }
    std::span<const float> samples(std::int64_t start, std::int64_t count) override {
        // Makes a reader that releases too early fail at once instead of quietly reading on.
        if (start < released_) throw std::out_of_range("asked for released samples");
        // A request that runs past the end gets fewer samples, so callers must go by the size of
        // the returned span.
        const auto end = std::min(start + count, size());
        // Counted from the released position and not from start, so samples skipped but not yet
        // released count as held.
        mostHeld_ = std::max(mostHeld_, end - released_);
        return samples_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    // The maximum keeps the position from moving back, so released samples never become readable
    // again.
    void release(std::int64_t position) override { released_ = std::max(released_, position); }
    // The new source starts with nothing released and a count of its own; its reads do not show in
    // this object's mostHeld.
    std::unique_ptr<SampleSource> fromStart() const override { return std::make_unique<ReleasingSamples>(samples_); }

    std::int64_t mostHeld() const { return mostHeld_; }

private:
    std::span<const float> samples_;
    std::int64_t released_ = 0;
    std::int64_t mostHeld_ = 0;
};

TEST(AudioChunkReader, CutsChunksAsTheSourceIsRead) {
    std::vector<std::pair<double, double>> pauses;
    // Pauses come every 11 s and last 0.6 s, so any 15 s stretch of the recording holds a whole
    // one and a window can be cut in silence.
    for (double start = 7; start < 600; start += 11) pauses.emplace_back(start, start + 0.6);
    const auto audio = speech(600, pauses);
    const VADAudioChunker chunker;
    // The empty list reads the whole recording; the other reads 20 to 200 s and then 300 s to the
    // end.
    for (const auto& clips : {std::vector<float>{}, std::vector<float>{20.0f, 200.0f, 300.0f}}) {
        const DecodingOptions options({.clipTimestamps = clips});
        ReleasingSamples source(audio);
        AudioChunkReader reader(chunker, source, 480000, options);
        std::vector<IndexRange> read;
        while (const auto chunk = reader.next()) {
            read.push_back({chunk->seekOffsetIndex, chunk->seekOffsetIndex + std::ssize(chunk->audioSamples)});
        }
        std::vector<IndexRange> whole;
        for (const auto& chunk : chunker.chunkAll(audio, 480000, options)) {
            whole.push_back({chunk.seekOffsetIndex, chunk.seekOffsetIndex + std::ssize(chunk.audioSamples)});
        }
        EXPECT_EQ(read, whole);
        // Two empty lists would also compare equal. The clips cover 480 s, which takes at least 16
        // chunks of up to 30 s.
        EXPECT_GT(read.size(), 10u);
        // With clips, the first window starts at sample 320000 and may reach 800000, so the reader
        // has to release the first 20 s before asking for it or the count passes the limit.
        EXPECT_LE(source.mostHeld(), 480000) << "no more than a window is held";
    }
}

// Its times count from the start of its own chunk, not from the start of the recording.
const TranscriptionSegment chunkSegment{.id = 0,
                                        .seek = 0,
                                        .start = 1.0f,
                                        .end = 2.0f,
                                        .text = " a",
                                        .words = std::vector<WordTiming>{{.word = " a", .start = 1.0f, .end = 1.5f}}};

std::shared_ptr<TranscriptionResult> chunkResult(std::string text) {
    return std::make_shared<TranscriptionResult>(std::move(text), std::vector{chunkSegment}, "en", TranscriptionTimings{});
}

TEST(VADAudioChunker, ShiftsChunkResultsOntoTheRecording) {
    const auto first = chunkResult("first");
    const auto second = chunkResult("second");
    const auto third = chunkResult("third");
    const std::vector<AudioChunk> chunks = {{0, std::vector<float>(160000)}, {160000, std::vector<float>(320000)},
                                            {480000, std::vector<float>(480000)}};
    const std::vector<ChunkTranscription> transcriptions = {std::vector{first}, std::vector{second}, std::vector{third}};
    const auto shifted = AudioChunking::updateSeekOffsetsForResults(transcriptions, chunks);
    // This compares pointers: the very objects passed in must come back, in chunk order.
    EXPECT_EQ(shifted, (std::vector{first, second, third}));
    EXPECT_EQ(first->seekTime(), 0.0f);
    EXPECT_EQ(second->seekTime(), 10.0f);
    EXPECT_EQ(third->seekTime(), 30.0f);
    // The chunk starts at sample 480000, so seek grows by 480000 and all times by 30 s: the word's
    // end goes from 1.5 to 31.5. The chunk is long enough that nothing is cut off.
    const auto moved = third->segments().front();
    EXPECT_EQ(moved.seek, 480000);
    EXPECT_EQ(moved.start, 31.0f);
    EXPECT_EQ(moved.end, 32.0f);
    EXPECT_EQ(moved.words->front().start, 31.0f);
    EXPECT_EQ(moved.words->front().end, 31.5f);

    // Transcriptions and chunks are matched by position, so three against none is refused.
    EXPECT_THROW(AudioChunking::updateSeekOffsetsForResults(transcriptions, {}), std::invalid_argument);
}

// A chunk is decoded padded to a window: times the model gives past the chunk's audio would overlap
// the next chunk, so they end where the chunk does.
TEST(VADAudioChunker, KeepsSegmentsWithinTheirChunk) {
    const auto segment = [](float start, float end, const char* text) {
        return TranscriptionSegment{.start = start,
                                    .end = end,
                                    .text = text,
                                    .words = std::vector<WordTiming>{{.word = text, .start = start, .end = end}}};
    };
    const auto result = std::make_shared<TranscriptionResult>(
        " inside across [BLANK_AUDIO]",
        std::vector{segment(0.5f, 1.5f, " inside"), segment(1.5f, 2.5f, " across"), segment(2.0f, 10.0f, " [BLANK_AUDIO]")},
        "en", TranscriptionTimings{});
    const auto within = std::make_shared<TranscriptionResult>(" kept", std::vector{segment(0.0f, 2.0f, " kept")}, "en",
                                                              TranscriptionTimings{});
    // Two seconds of audio from 10 s on, then two from 12 s.
    const std::vector<AudioChunk> chunks = {{160000, std::vector<float>(32000)}, {192000, std::vector<float>(32000)}};
    // From 10 s on, 1.5 to 2.5 becomes 11.5 to 12.5 and is cut to 12.0, the chunk's end. The
    // segment from 2.0 to 10.0 starts right at that end, so it is dropped and two remain.
    const auto shifted = AudioChunking::updateSeekOffsetsForResults(
        {std::vector{result}, std::vector{within}}, chunks);
    ASSERT_EQ(shifted.size(), 2u);
    const auto segments = result->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].end, 11.5f);
    EXPECT_EQ(segments[1].start, 11.5f);
    EXPECT_EQ(segments[1].end, 12.0f);
    EXPECT_EQ(segments[1].words->front().end, 12.0f);
    // The text follows the segments that remain and loses its leading space.
    EXPECT_EQ(result->text(), "inside across");
    EXPECT_EQ(within->text(), " kept") << "a result with nothing past its chunk keeps its text";
    // A segment that ends exactly with its chunk is not past it: 12 + 2 stays 14.
    EXPECT_EQ(within->segments().front().end, 14.0f);
}

// A failed chunk fails the whole recording with the first failure in chunk order, unchanged (a
// cancellation stays one), and no result is shifted.
TEST(VADAudioChunker, TheFirstFailedChunkFailsTheRecording) {
    // Stands for a chunk whose transcription threw. The exception pointer keeps the type, so it
    // can be thrown again as it was.
    const auto failed = [](const char* message) {
        return ChunkTranscription(std::make_exception_ptr(FendralCore::ZovozazOrezi::transcriptionFailed(message)));
    };
    const auto cancelled = ChunkTranscription(std::make_exception_ptr(CancellationError()));
    const struct {
        const char* name;
        std::vector<std::pair<std::size_t, ChunkTranscription>> failures;
        const char* expected;
    } cases[] = {
        {"one failed chunk", {{1, failed("Mel output is nil")}}, "Mel output is nil"},
        {"two failed chunks", {{2, failed("Encoder output is nil")}, {0, failed("Mel output is nil")}}, "Mel output is nil"},
        {"a cancelled chunk", {{1, cancelled}}, "The operation was cancelled"},
        {"a failure before a cancellation", {{0, failed("Mel output is nil")}, {2, cancelled}}, "Mel output is nil"},
    };
    const std::vector<AudioChunk> chunks = {{0, {}}, {160000, {}}, {480000, {}}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto result = chunkResult("kept");
        // Each slot starts with the same result, so a shift made through any of them would show in
        // its seekTime.
        std::vector<ChunkTranscription> transcriptions(chunks.size(), std::vector{result});
        for (const auto& [index, failure] : testCase.failures) transcriptions[index] = failure;
        try {
            AudioChunking::updateSeekOffsetsForResults(transcriptions, chunks);
            ADD_FAILURE() << "the failure was dropped";
        } catch (const CancellationError& error) {
            EXPECT_STREQ(error.what(), testCase.expected);
        } catch (const FendralCore::ZovozazOrezi& error) {
            EXPECT_EQ(error.message(), testCase.expected);
        }
        // Where chunk 1 fails, chunk 0 before it has succeeded, so this holds only if failures are
        // looked for before the first result is moved.
        EXPECT_EQ(result->seekTime(), std::nullopt);
    }
}

}  // namespace
