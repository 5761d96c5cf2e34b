/*
 * Checks that a transcription stopped between windows and continued from its last checkpoint ends
 * up the same as one that was never stopped. A helper runs the engine on one fixed recording,
 * collects the checkpoints it reports and requests a stop after a chosen number of them. The tests
 * take an uninterrupted run as reference, then feed a checkpoint back in and compare segments and
 * the final checkpoint. The last test covers resumptions that must be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/AudioProcessor/SampleSource.hpp"
#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"

namespace {

using Sablon::TranscribeCheckpoint;
using SpokenPhrases::PlacedSpeech;

// About 110 s over four windows, with pauses that windows end in.
const PlacedSpeech& speech() {
    // Built once and reused, so the interrupted, resumed and reference runs all read identical
    // samples.
    static const PlacedSpeech placed(
        {{"en-us", "The quick brown fox jumps over the lazy dog near the bank of the river."},
         {"en-gb", "Please call Stella and ask her to bring these things with her from the store."},
         {"en-us", "We will meet at the station at half past nine and take the train to the coast."},
         {"en-gb", "Turn left at the church, follow the river and cross the old stone bridge."},
         {"en-us", "The museum opens its doors again next Monday after a long winter."},
         {"en-gb", "She bought three apples and a loaf of fresh bread at the market."}},
        {1.0, 14.0, 9.0, 16.0, 11.0, 13.0}, 0.003f);
    return placed;
}

Sablon::DecodingOptions options() {
    Sablon::DecodingOptions options;
    options.language = "en";
    options.wordTimestamps = true;
    // Draws at a higher temperature are random, interrupted or not.
    options.temperatureFallbackCount = 0;
    return options;
}

// Outcome of one run: its result, plus the checkpoints in the order they were reported.
struct Interrupted {
    std::shared_ptr<Sablon::TranscriptionResult> result;
    std::vector<TranscribeCheckpoint> checkpoints;
};

// A run asked to stop after `windows` windows (never, for 0), from `from` when given.
Interrupted transcribe(std::size_t windows, const std::optional<TranscribeCheckpoint>& from = std::nullopt,
                       const Sablon::DecodingOptions& decoding = options()) {
    Interrupted run;
    std::stop_source stop;
    const Sablon::TranscriptionResumption resumption{
        .from = from,
        .onCheckpoint =
            [&](const TranscribeCheckpoint& checkpoint) {
                // Stored before the stop is requested, so the last element is the state that a
                // resumed run continues from.
                run.checkpoints.push_back(checkpoint);
                // The size is at least 1 here, so a count of 0 never matches and the run goes to
                // its end.
                if (run.checkpoints.size() == windows) stop.request_stop();
            },
    };
    Sablon::ArraySamples samples(speech().samples);
    const auto results = RealSpeech::tinyEngine().transcribe(samples, decoding, resumption, {}, {}, stop.get_token());
    EXPECT_EQ(results.size(), 1u);
    run.result = results.front();
    return run;
}

// What a checkpoint becomes once written to a file and read again.
TranscribeCheckpoint throughJSON(const TranscribeCheckpoint& checkpoint) {
    return Sablon::Coding::decodeText<TranscribeCheckpoint>(Sablon::Coding::encode(checkpoint).dump());
}

TEST(Resume, ARunInterruptedAtAnyWindowGoesOnToTheUninterruptedResult) {
    const auto whole = transcribe(0);
    // Four windows or more ensure that stopping after the third still leaves something to decode.
    ASSERT_GE(whole.checkpoints.size(), 4u);
    ASSERT_FALSE(whole.result->incomplete());
    for (const std::size_t windows : {1, 2, 3}) {
        SCOPED_TRACE("interrupted after window " + std::to_string(windows));
        const auto interrupted = transcribe(windows);
        ASSERT_EQ(interrupted.checkpoints.size(), windows);
        EXPECT_TRUE(interrupted.result->incomplete());
        // The partial result must hold exactly what the last checkpoint holds, so neither has text
        // that the other lacks.
        EXPECT_EQ(interrupted.result->segments(), interrupted.checkpoints.back().segments);

        // Goes through JSON text, so a field lost or rounded in the encoding would show up as a
        // difference from the whole run.
        const auto resumed = transcribe(0, throughJSON(interrupted.checkpoints.back()));
        EXPECT_FALSE(resumed.result->incomplete());
        EXPECT_EQ(resumed.result->text(), whole.result->text());
        EXPECT_EQ(resumed.result->segments(), whole.result->segments());
        EXPECT_EQ(resumed.result->language(), whole.result->language());
        ASSERT_FALSE(resumed.checkpoints.empty());
        EXPECT_EQ(resumed.checkpoints.back(), whole.checkpoints.back());
    }
}

TEST(Resume, ARunOfSeveralClipsGoesOnInTheClipItWasIn) {
    auto clipped = options();
    // Read in pairs, these are two clips, 0 to 40 s and 60 to 100 s, numbered 0 and 1 in the
    // checkpoints.
    clipped.clipTimestamps = {0, 40, 60, 100};
    const auto whole = transcribe(0, std::nullopt, clipped);
    // Interrupted as the window that ends the first clip is done, and again one window into the second.
    const auto endsFirstClip = std::ranges::find_if(whole.checkpoints, [](const auto& checkpoint) {
        // Seek counts samples at 16000 per second: 39 s is 624000, within one second of the clip's
        // end at 640000.
        return checkpoint.clip == 0 && checkpoint.seek >= 39 * 16000;
    });
    ASSERT_NE(endsFirstClip, whole.checkpoints.end());
    // Turns a position into a count of windows: a match at index 1 means two windows were done.
    const auto windowsOfFirstClip = static_cast<std::size_t>(endsFirstClip - whole.checkpoints.begin()) + 1;
    // Leaves at least one window to decode even after the later of the two interruptions.
    ASSERT_GT(whole.checkpoints.size(), windowsOfFirstClip + 1);
    for (const std::size_t windows : {windowsOfFirstClip, windowsOfFirstClip + 1}) {
        const auto interrupted = transcribe(windows, std::nullopt, clipped);
        const auto resumed = transcribe(0, interrupted.checkpoints.back(), clipped);
        EXPECT_EQ(resumed.result->segments(), whole.result->segments()) << "after window " << windows;
        EXPECT_EQ(resumed.checkpoints.back(), whole.checkpoints.back()) << "after window " << windows;
    }
}

TEST(Resume, AFinishedCheckpointGivesTheResultWithoutDecodingAgain) {
    const auto whole = transcribe(0);
    const auto again = transcribe(0, whole.checkpoints.back());
    // A checkpoint is reported per window, so an empty list shows that none was decoded.
    EXPECT_TRUE(again.checkpoints.empty());
    EXPECT_EQ(again.result->segments(), whole.result->segments());
    EXPECT_EQ(again.result->text(), whole.result->text());
}

TEST(Resume, RefusesCheckpointsOutsideTheAudioAndChunkedRuns) {
    Sablon::ArraySamples samples(speech().samples);
    // Clip numbers before the first and past the only clip, then a position one second before the
    // audio begins.
    for (const auto& [clip, seek] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 0}, {2, 0}, {0, -16000}}) {
        const Sablon::TranscriptionResumption resumption{.from = TranscribeCheckpoint{.clip = clip, .seek = seek}};
        EXPECT_THROW(RealSpeech::tinyEngine().transcribe(samples, options(), resumption), FendralCore::ZovozazOrezi)
            << clip << ", " << seek;
    }
    auto chunked = options();
    chunked.chunkingStrategy = Sablon::ChunkingStrategy::vad;
    // Refused even though this resumption carries neither a starting checkpoint nor a callback.
    EXPECT_THROW(RealSpeech::tinyEngine().transcribe(samples, chunked, Sablon::TranscriptionResumption{}),
                 FendralCore::ZovozazOrezi);
}

}  // namespace
