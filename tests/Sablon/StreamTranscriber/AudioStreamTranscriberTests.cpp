/*
 * Puts a live transcriber between a scripted microphone and a scripted segment seeker, so a test
 * decides both what audio arrives and which segments a pass yields. The transcriber streams on the
 * harness's thread, while the test speaks audio, blocks until a reported state satisfies a
 * predicate, and then compares state, clip times and reports. Where the expected outcome is that
 * nothing happens there is no report to wait for, so the test waits for a whole turn of the loop
 * instead. The closing test needs no thread: it checks the early-stop rule against a table.
 */
#include <gtest/gtest.h>


#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "StreamHarness.hpp"

using namespace Sablon;
using State = AudioStreamTranscriber::State;

namespace {

// Ids count up from firstId because the size before each push is the offset: ends {8, 14, 16} with
// firstId 10 get the ids 10, 11 and 12.
std::vector<TranscriptionSegment> segmentsEndingAt(std::initializer_list<float> ends, std::int64_t firstId = 0) {
    std::vector<TranscriptionSegment> segments;
    for (const float end : ends) segments.push_back(segmentEndingAt(firstId + static_cast<std::int64_t>(segments.size()), end));
    return segments;
}

TEST(AudioStreamTranscriber, ConfirmsAllButTheNewestSegmentsOfEachPass) {
    StreamHarness harness(/*useVAD=*/false);
    const auto first = segmentsEndingAt({3, 6, 9, 12, 15});
    const auto second = segmentsEndingAt({8, 14, 16}, 10);
    // The script has to be in place before audio is spoken, since a window that finds it empty
    // gets no segments.
    harness.seeker->setScript({first, second});
    harness.start();
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.currentText == AudioStreamTranscriber::waitingText; }));

    harness.speak(15.5);
    // The harness holds back two segments by default, so of five the first three are confirmed,
    // the last of them ending at 9 s.
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.unconfirmedSegments.size() == 2; }));
    auto state = harness.transcriber->state();
    EXPECT_EQ(state.confirmedSegments, std::vector<TranscriptionSegment>(first.begin(), first.begin() + 3));
    EXPECT_EQ(state.unconfirmedSegments, std::vector<TranscriptionSegment>(first.begin() + 3, first.end()));
    EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, 9.0f);
    // Buffer sizes count samples, not seconds: 15.5 s at 16 kHz is 248000.
    EXPECT_EQ(state.lastBufferSize, 15.5 * 16000);

    // The next pass starts at the confirmed end; what it would confirm ends before it: nothing moves.
    harness.speak(1.5);
    // Of the ends 8, 14 and 16 the last two are held back, which leaves 8 as the only candidate.
    // It lies before the confirmed end of 9, so only the unconfirmed list changes.
    ASSERT_TRUE(harness.waitFor([&](const State& state) { return state.unconfirmedSegments.front() == second[1]; }));
    harness.stopAndJoin();
    state = harness.transcriber->state();
    EXPECT_EQ(state.confirmedSegments.size(), 3u);
    EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, 9.0f);
    EXPECT_FALSE(state.isRecording);
    // The seeker notes the clip times once per window, so two entries mean two passes of one
    // window each.
    EXPECT_EQ(harness.seeker->clipTimes(), (std::vector<std::vector<float>>{{0.0f}, {9.0f}}));
    EXPECT_FALSE(harness.processor->isCapturing());

    // One report per changed field, each starting from the state the last one left.
    const auto changes = harness.changes();
    // Has to abort on failure, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.front().first.isRecording);
    EXPECT_TRUE(changes.front().second.isRecording);
    for (std::size_t index = 1; index < changes.size(); ++index) {
        EXPECT_EQ(changes[index].first, changes[index - 1].second) << index;
    }
    EXPECT_FALSE(changes.back().second.isRecording);
}

// Two segments are exactly the number held back, so none is left to confirm and the confirmed end
// stays at 0.
TEST(AudioStreamTranscriber, APassWithFewSegmentsConfirmsNothing) {
    StreamHarness harness(/*useVAD=*/false);
    const auto only = segmentsEndingAt({1, 2});
    harness.seeker->setScript({only});
    harness.start();
    harness.speak(2);
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.unconfirmedSegments.size() == 2; }));
    harness.stopAndJoin();
    const auto state = harness.transcriber->state();
    EXPECT_TRUE(state.confirmedSegments.empty());
    EXPECT_EQ(state.lastConfirmedSegmentEndSeconds, 0.0f);
    EXPECT_EQ(state.unconfirmedSegments, only);
}

TEST(AudioStreamTranscriber, SilenceIsSkippedUntilVoiceArrives) {
    StreamHarness harness(/*useVAD=*/true);
    harness.seeker->setScript({segmentsEndingAt({1, 2, 3})});
    harness.start();
    harness.speak(3, 0.0f, 0.1);
    // Three seconds in buffers of 0.1 s make 30 buffers, with one energy value for each.
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.bufferEnergy.size() == 30; }));
    // A turn that sees all of it finds only silence: no pass, and the measuring point stays at the start.
    ASSERT_TRUE(harness.waitForATurn());
    EXPECT_TRUE(harness.seeker->clipTimes().empty());
    EXPECT_EQ(harness.transcriber->state().lastBufferSize, 0);

    // The energy test needs a few tenths of voice in the older part of the new audio.
    harness.speak(1.5, 0.3f, 0.1);
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.confirmedSegments.size() == 1; }));
    // Only a lower bound can be checked: the voice arrives in fifteen small buffers, and the pass
    // may start before the last of them.
    EXPECT_GT(harness.transcriber->state().lastBufferSize, 3 * 16000);
    EXPECT_EQ(harness.seeker->clipTimes().size(), 1u);
}

// Pins the limit as exclusive: 16000 new samples make no pass, while 1600 more bring the total to
// 17600 and start one. The empty script does not matter, as the buffer size is recorded even when
// a pass yields no segments.
TEST(AudioStreamTranscriber, OneSecondOfNewAudioOnlyWaits) {
    StreamHarness harness(/*useVAD=*/false);
    harness.start();
    harness.speak(1.0);
    ASSERT_TRUE(harness.waitForATurn());
    EXPECT_TRUE(harness.seeker->clipTimes().empty());
    harness.speak(0.1);
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.lastBufferSize == 17600; }));
}

TEST(AudioStreamTranscriber, StartingWhileRecordingReturnsAtOnce) {
    StreamHarness harness(/*useVAD=*/false);
    harness.start();
    // Lets the reports of the first start arrive before they are counted; a late one would look
    // like a change made by the second call.
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.currentText == AudioStreamTranscriber::waitingText; }));
    const auto before = harness.changes().size();
    // Runs on the test's own thread, so a second streaming loop here would keep the test from
    // going on.
    harness.transcriber->startStreamTranscription();
    EXPECT_EQ(harness.changes().size(), before);
    EXPECT_EQ(harness.input.state->openedStreams, 1);
}

TEST(AudioStreamTranscriber, AFailedPassEndsStreamingWithoutAnError) {
    StreamHarness harness(/*useVAD=*/false);
    harness.seeker->setScript({}, /*fail=*/true);
    harness.start();
    harness.speak(1.5);
    // Joining without a stop request shows that the loop ended by itself, and that the seeker's
    // exception stayed inside, since one leaving the thread would terminate the program.
    harness.joinStreaming();
    // The loop has left; recording goes on until it is stopped.
    EXPECT_TRUE(harness.transcriber->state().isRecording);
    EXPECT_TRUE(harness.processor->isCapturing());
    // The harness's destructor stops only a thread that is still joinable, so after the join the
    // test must stop recording itself.
    harness.transcriber->stopStreamTranscription();
    EXPECT_FALSE(harness.processor->isCapturing());
}

TEST(AudioStreamTranscriber, ACaptureFailureReachesTheCaller) {
    StreamHarness harness(/*useVAD=*/false);
    harness.input.state->startFailure = "Device busy";
    // Called directly rather than through start(), because an exception can be caught only on the
    // thread that throws it.
    EXPECT_THROW(harness.transcriber->startStreamTranscription(), Platform::Audio::AudioError);
    EXPECT_TRUE(harness.transcriber->state().isRecording);
}

TEST(AudioStreamTranscriber, ANewStartKeepsTheStateButTheBufferStartsOver) {
    StreamHarness harness(/*useVAD=*/false);
    harness.seeker->setScript({segmentsEndingAt({1, 2, 3}), segmentsEndingAt({4, 5, 6})});
    harness.start();
    harness.speak(2);
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.confirmedSegments.size() == 1; }));
    harness.stopAndJoin();

    // Reusing the harness works only after the join: assigning to a thread that is still joinable
    // terminates the program.
    harness.start();
    // The buffer starts empty: it must grow past the old size by more than a second.
    harness.speak(2.5);
    // The old size was 2 s, so 2.5 s is only 0.5 s past it and makes no pass. Another 0.6 s brings
    // the buffer to 3.1 s, which is 1.1 s past it.
    ASSERT_TRUE(harness.waitForATurn());
    EXPECT_EQ(harness.seeker->clipTimes().size(), 1u);
    harness.speak(0.6);
    ASSERT_TRUE(harness.waitFor([](const State& state) { return state.confirmedSegments.size() == 2; }));
    // The clip starts at the end confirmed before the restart, which shows that this part of the
    // state survived.
    EXPECT_EQ(harness.seeker->clipTimes().back(), std::vector<float>{1.0f});
}

TEST(ShouldStopEarly, ComparesTheNewestTokensAndTheLogProbability) {
    std::vector<std::int64_t> repeated(80, 7);
    std::vector<std::int64_t> varied(80);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same poorly compressible tokens on every run; the shift by 17 keeps
    // the top 15 bits, so values stay within 0 to 32767.
    for (auto& token : varied) token = (seed = seed * 1664525u + 1013904223u) >> 17;
    const DecodingOptions defaults;
    const DecodingOptions noThresholds({.compressionRatioThreshold = std::nullopt, .logProbThreshold = std::nullopt});
    struct Case {
        std::string name;
        TranscriptionProgress progress;
        // Held by reference, so both option objects must outlive the table.
        const DecodingOptions& options;
        std::optional<bool> expected;
    };
    // An answer of false asks to stop, and an empty one leaves decoding alone. The two thresholds
    // differ when absent: without a ratio threshold even varied tokens give false, while without a
    // log-probability threshold a low value gives no answer.
    const std::vector<Case> cases = {
        {"repetitive tokens", {.tokens = repeated}, defaults, false},
        {"varied tokens", {.tokens = varied}, defaults, std::nullopt},
        {"no ratio threshold", {.tokens = varied}, noThresholds, false},
        {"too few tokens", {.tokens = std::vector<std::int64_t>(repeated.begin(), repeated.begin() + 60)}, noThresholds, std::nullopt},
        {"low log-probability", {.tokens = {1, 2}, .avgLogprob = -2.0f}, defaults, false},
        {"log-probability above", {.tokens = {1, 2}, .avgLogprob = -0.5f}, defaults, std::nullopt},
        {"no log-probability threshold", {.tokens = {1, 2}, .avgLogprob = -2.0f}, noThresholds, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The 60 is the number of newest tokens compared. Exactly 60 tokens still count as too
        // few, whereas 80 are enough.
        EXPECT_EQ(AudioStreamTranscriber::shouldStopEarly(testCase.progress, testCase.options, 60), testCase.expected);
    }
}

}  // namespace
