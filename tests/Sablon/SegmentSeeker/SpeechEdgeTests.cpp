#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Sablon/SegmentSeeker/AlignmentMatrix.hpp"
#include "Sablon/SegmentSeeker/SpeechEdges.hpp"

namespace {

using Sablon::SpeechEdges;
using Sablon::TranscriptionSegment;
using Sablon::WordTiming;

TEST(AlignmentMatrix, MedianFilterMirrorsTheEnds) {
    struct Case {
        std::vector<float> row;
        int width;
        std::vector<float> filtered;
    };
    const std::vector<Case> cases = {
        {{1, 9, 2, 8, 3}, 3, {9, 2, 8, 3, 8}},   // the first value's mirror is 9, the last's 8
        {{0, 0, 5, 0, 0, 0, 0}, 7, {0, 0, 0, 0, 0, 0, 0}},  // a one-frame spike goes
        {{4, 1, 7}, 7, {4, 1, 7}},               // no longer than half the width: as it was
    };
    for (const auto& [row, width, filtered] : cases) {
        auto values = row;
        Sablon::medianFilter(values, width);
        EXPECT_EQ(values, filtered);
    }
}

TEST(AlignmentMatrix, FramesEveryTokenAttendsToStandOutNoMore) {
    // Two heads, three positions, four frames; frame 3 lies past the audio and is left out.
    Sablon::HeadAlignmentWeights weights{.heads = 2, .tokens = 3, .frames = 4, .weights = {}};
    weights.weights = {0.5f, 0.1f, 0.1f, 0.3f,  0.5f, 0.2f, 0.0f, 0.3f,  0.5f, 0.0f, 0.2f, 0.3f,
                       0.4f, 0.2f, 0.2f, 0.2f,  0.4f, 0.4f, 0.0f, 0.2f,  0.4f, 0.0f, 0.4f, 0.2f};
    const auto matrix = Sablon::normalisedAlignmentMatrix(weights, 1, 3, 3, 1);
    ASSERT_EQ(matrix.shape(), (Platform::ML::MultiArray::Shape{2, 3}));
    const auto at = [&](std::int64_t row, std::int64_t frame) { return matrix.valueAt(row * 3 + frame); };
    // Frame 0 takes half of every row: it tells the tokens apart no better than nothing.
    EXPECT_NEAR(at(0, 0), 0.0, 1e-6);
    EXPECT_NEAR(at(1, 0), 0.0, 1e-6);
    // Position 1 attends most to frame 1, position 2 to frame 2.
    EXPECT_GT(at(0, 1), at(0, 2));
    EXPECT_GT(at(1, 2), at(1, 1));
    EXPECT_THROW(Sablon::normalisedAlignmentMatrix(weights, 1, 4, 3), std::out_of_range);
}

// `seconds` of 16 kHz samples: silence with a tone between `from` and `to`.
std::vector<float> toneBetween(double seconds, double from, double to) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = static_cast<std::size_t>(from * 16000); index < static_cast<std::size_t>(to * 16000); ++index) {
        samples[index] = 0.3f * std::sin(0.1f * static_cast<float>(index));
    }
    return samples;
}

TranscriptionSegment segmentOf(std::vector<WordTiming> words, float start, float end) {
    TranscriptionSegment segment{};
    segment.start = start;
    segment.end = end;
    segment.words = std::move(words);
    return segment;
}

TEST(SpeechEdges, WordEdgesMoveToTheSpeech) {
    // Speech from 2.0 to 3.5 s of a window that starts at 10 s.
    const SpeechEdges edges(toneBetween(6, 2.0, 3.5), 10.0f);
    std::vector<TranscriptionSegment> segments{segmentOf(
        {{" one", {1}, 11.0f, 12.4f, 0.9f}, {" two", {2}, 12.4f, 13.2f, 0.9f}, {" three", {3}, 13.2f, 15.0f, 0.9f}},
        11.0f, 15.0f)};
    edges.snapWords(segments, 0.0f, 16.0f);
    const auto& words = *segments.front().words;
    EXPECT_FLOAT_EQ(words[0].start, 12.0f);  // the pause before went to the first word
    EXPECT_FLOAT_EQ(words[0].end, 12.4f);
    EXPECT_FLOAT_EQ(words[1].start, 12.4f);
    EXPECT_FLOAT_EQ(words[2].end, 13.5f);  // the pause after went to the last
    EXPECT_FLOAT_EQ(segments.front().start, 12.0f);
    EXPECT_FLOAT_EQ(segments.front().end, 13.5f);

    // An edge inside the speech moves out while it lasts, no further than the next word.
    std::vector<TranscriptionSegment> early{segmentOf({{" one", {1}, 12.3f, 12.9f, 0.9f}}, 12.3f, 12.9f),
                                            segmentOf({{" two", {2}, 13.2f, 13.5f, 0.9f}}, 13.2f, 13.5f)};
    edges.snapWords(early, 0.0f, 16.0f);
    EXPECT_FLOAT_EQ(early[0].start, 12.0f);
    EXPECT_FLOAT_EQ(early[0].end, 13.2f);

    // The speech after where the next window starts is that window's: the last word stops there.
    std::vector<TranscriptionSegment> cut{segmentOf({{" one", {1}, 12.0f, 12.8f, 0.9f}}, 12.0f, 12.8f)};
    edges.snapWords(cut, 0.0f, 13.0f);
    EXPECT_FLOAT_EQ(cut[0].end, 13.0f);
    // Speech that stops within half a second is the last word's own tail, past that point too.
    std::vector<TranscriptionSegment> tail{segmentOf({{" one", {1}, 12.0f, 13.2f, 0.9f}}, 12.0f, 13.2f)};
    edges.snapWords(tail, 0.0f, 13.3f);
    EXPECT_FLOAT_EQ(tail[0].end, 13.5f);
    // Speech that runs to the window's end may go on unheard.
    const SpeechEdges toTheEnd(toneBetween(4, 2.0, 4.0), 10.0f);
    std::vector<TranscriptionSegment> open{segmentOf({{" one", {1}, 12.0f, 13.7f, 0.9f}}, 12.0f, 13.7f)};
    toTheEnd.snapWords(open, 0.0f, 13.8f);
    EXPECT_FLOAT_EQ(open[0].end, 13.8f);

    // A window that starts in the last sound of the words before: its first word starts after them.
    std::vector<TranscriptionSegment> late{segmentOf({{" one", {1}, 10.0f, 11.0f, 0.9f}}, 10.0f, 11.0f)};
    // Speech from 10.0 to 10.3 s and again from 10.8 s.
    const auto samples = [] {
        auto both = toneBetween(6, 0.0, 0.3);
        const auto later = toneBetween(6, 0.8, 1.5);
        for (std::size_t index = 0; index < both.size(); ++index) both[index] += later[index];
        return both;
    }();
    SpeechEdges(samples, 10.0f).snapWords(late, 10.3f, 16.0f);
    EXPECT_FLOAT_EQ(late[0].start, 10.8f);
}

TEST(SpeechEdges, SegmentsWithoutWordsLoseTheirQuietEdgesOnly) {
    const SpeechEdges edges(toneBetween(6, 2.0, 3.5), 0.0f);
    std::vector<TranscriptionSegment> segments{segmentOf({}, 0.0f, 4.5f), segmentOf({}, 4.0f, 5.0f)};
    segments[0].words.reset();
    segments[1].words.reset();
    edges.snapSegments(segments);
    EXPECT_FLOAT_EQ(segments[0].start, 2.0f);
    EXPECT_FLOAT_EQ(segments[0].end, 3.5f);
    // No speech in it at all: the timestamps are all there is.
    EXPECT_FLOAT_EQ(segments[1].start, 4.0f);
    EXPECT_FLOAT_EQ(segments[1].end, 5.0f);

    // A window of one level throughout tells no pause apart and moves nothing.
    const SpeechEdges steady(toneBetween(6, 0.0, 6.0), 0.0f);
    std::vector<TranscriptionSegment> whole{segmentOf({}, 1.0f, 2.0f)};
    whole[0].words.reset();
    steady.snapSegments(whole);
    EXPECT_FLOAT_EQ(whole[0].start, 1.0f);
}

}  // namespace
