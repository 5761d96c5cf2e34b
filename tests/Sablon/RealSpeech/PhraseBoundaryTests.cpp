/*
 * Measures how far transcribed times lie from the times at which phrases were placed in the audio.
 * A helper reduces a result to time spans and gives two errors per phrase, which one test holds to
 * a limit singly and on average. The other test looks only at the first segment that reaches past
 * a long pause, with and without word times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "SpokenPhrases.hpp"
#include "TinyEngine.hpp"

namespace {

using SpokenPhrases::PlacedSpeech;

Sablon::DecodingOptions english(bool wordTimestamps) {
    Sablon::DecodingOptions options;
    options.language = "en";
    options.wordTimestamps = wordTimestamps;
    return options;
}

// Start and end errors of each phrase, from the words (or segments) that overlap it.
std::vector<double> boundaryErrors(const Sablon::TranscriptionResult& result, const PlacedSpeech& speech) {
    struct Span {
        double start, end;
    };
    std::vector<Span> spans;
    for (const auto& segment : result.segments()) {
        // Word times are preferred where a segment has them; otherwise the segment's own start and
        // end stand in as one span.
        if (segment.words && !segment.words->empty()) {
            for (const auto& word : *segment.words) spans.push_back({word.start, word.end});
        } else {
            spans.push_back({segment.start, segment.end});
        }
    }
    std::vector<double> errors;
    for (const auto& phrase : speech.phrases) {
        // These start values survive when no span overlaps the phrase, so a missed phrase gives
        // infinite errors and fails the limits instead of being passed over.
        double start = INFINITY;
        double end = -INFINITY;
        for (const auto& span : spans) {
            // Skips spans that merely touch the phrase or miss it. For a phrase from 1.0 to 3.5, a
            // span from 0.4 to 1.0 is ignored, while spans 0.9 to 1.4 and 3.0 to 3.6 give errors
            // of 0.1 and 0.1.
            if (std::min(span.end, phrase.end) <= std::max(span.start, phrase.start)) continue;
            start = std::min(start, span.start);
            end = std::max(end, span.end);
        }
        errors.push_back(std::fabs(start - phrase.start));
        errors.push_back(std::fabs(end - phrase.end));
    }
    return errors;
}

TEST(PhraseBoundaries, WordTimesPutPhraseStartsAndEndsOnTheSpeech) {
    // Pauses of silence and faint noise, long and short, within one window and across two.
    const PlacedSpeech speech({{"en-us", "The quick brown fox jumps over the lazy dog."},
                               {"en-gb", "Please call Stella and ask her to bring these things."},
                               {"en-us", "We will meet at the station at half past nine."},
                               {"en-gb", "Turn left at the church and follow the river."}},
                              {1.0, 1.5, 3.0, 12.0}, 0.003f);
    const auto results = RealSpeech::tinyEngine().transcribe(speech.samples, english(true));
    ASSERT_EQ(results.size(), 1u);
    const auto errors = boundaryErrors(*results.front(), speech);
    for (std::size_t index = 0; index < errors.size(); ++index) {
        // Errors come in start, end pairs, so index 5 is the end of phrase 2, counted from 0.
        EXPECT_LE(errors[index], 0.2) << (index % 2 ? "end" : "start") << " of phrase " << index / 2;
    }
    // With four phrases there are eight errors, whose sum may reach 0.48, so no more than two of
    // them can sit at the 0.2 limit.
    EXPECT_LE(std::accumulate(errors.begin(), errors.end(), 0.0) / static_cast<double>(errors.size()), 0.06);
    for (const auto& segment : results.front()->segments()) {
        ASSERT_TRUE(segment.words && !segment.words->empty());
        // Compared without tolerance: a segment must begin and end exactly with its first and last
        // word.
        EXPECT_EQ(segment.start, segment.words->front().start);
        EXPECT_EQ(segment.end, segment.words->back().end);
    }
}

TEST(PhraseBoundaries, SubtitlesAfterALongPauseStartAtTheSpeech) {
    const PlacedSpeech speech({{"en-us", "The museum opens its doors again next Monday."},
                               {"en-gb", "She bought three apples and a loaf of fresh bread."}},
                              {0.5, 40.0}, 0.0f);
    for (const bool wordTimestamps : {false, true}) {
        const auto results = RealSpeech::tinyEngine().transcribe(speech.samples, english(wordTimestamps));
        ASSERT_EQ(results.size(), 1u);
        const auto segments = results.front()->segments();
        const auto& last = speech.phrases.back();
        // Picks the first segment ending after the second phrase begins. One that started back in
        // the pause would be picked as well, and then fail the start check.
        const auto after = std::find_if(segments.begin(), segments.end(),
                                        [&](const Sablon::TranscriptionSegment& segment) { return segment.end > last.start; });
        ASSERT_NE(after, segments.end()) << "word times " << wordTimestamps;
        EXPECT_NEAR(after->start, last.start, 0.2) << "word times " << wordTimestamps;
    }
}

}  // namespace
