/*
 * Checks which segments of a window survive when improbable words stand between long silences, and
 * at which sample the next window starts. Each case builds segments of evenly spaced words, passes
 * them through the cut and compares the starts of the kept segments and the new seek position.
 */
#include <gtest/gtest.h>

#include "Sablon/TranscribeTask/HallucinationSilence.hpp"

namespace {

using Sablon::TranscriptionSegment;
using Sablon::WordTiming;

// A segment of `count` words of 0.4 s from `start`, each of the given probability.
TranscriptionSegment spoken(float start, int count, float probability) {
    TranscriptionSegment segment;
    segment.start = start;
    segment.words.emplace();
    for (int i = 0; i < count; ++i) {
        segment.words->push_back(WordTiming{.word = " word", .start = start + 0.4f * static_cast<float>(i),
                                            .end = start + 0.4f * static_cast<float>(i + 1), .probability = probability});
    }
    // Reads the last word, so the count must be at least one.
    segment.end = segment.words->back().end;
    return segment;
}

std::vector<float> startsOf(const std::vector<TranscriptionSegment>& segments) {
    std::vector<float> starts;
    for (const auto& segment : segments) starts.push_back(segment.start);
    return starts;
}

TEST(HallucinationSilence, DropsWhatSilenceSurroundsAndSkipsTheSilence) {
    const float likely = 0.9f;
    const float made = 0.05f;
    const std::int64_t window = 480000;
    const struct {
        std::string name;
        std::vector<TranscriptionSegment> segments;
        bool endsWithSingleTimestamp;
        std::vector<float> kept;
        // In samples at 16000 per second. Five words of 0.4 s from 0 end at 2 s, so a window
        // ending in text resumes at 32000.
        std::int64_t seek;
    } cases[] = {
        {"speech that closes the window stays", {spoken(0, 5, likely), spoken(3, 5, likely)}, true, {0, 3}, window},
        {"a window ending in text stops at its last word", {spoken(0, 5, likely)}, false, {0}, 2 * 16000},
        {"a made-up first segment after a gap restarts at the gap", {spoken(10, 5, made), spoken(14, 5, likely)}, true,
         {}, 10 * 16000},
        {"made up between silences is dropped with what follows",
         {spoken(0, 5, likely), spoken(10, 2, made), spoken(20, 5, likely)}, true, {0}, 10 * 16000},
        {"made up between speech stays", {spoken(0, 5, likely), spoken(2.5f, 2, made), spoken(3.5f, 5, likely)}, true,
         {0, 2.5f, 3.5f}, window},
    };
    for (const auto& c : cases) {
        const Sablon::WindowTimes times{.start = 0, .end = 30, .contentEnd = 60, .lastSpeech = 0,
                                        .endsWithSingleTimestamp = c.endsWithSingleTimestamp};
        // The improbable segment that is dropped has gaps of 8 s and 9.2 s around it (2 to 10,
        // 10.8 to 20). The one that stays has gaps of 0.5 s and 0.2 s, well under the 2.0 passed
        // here.
        const auto cut = Sablon::cutHallucinations(c.segments, 2.0f, times, 0, window, window);
        EXPECT_EQ(startsOf(cut.segments), c.kept) << c.name;
        EXPECT_EQ(cut.seek, c.seek) << c.name;
    }
}

}  // namespace
