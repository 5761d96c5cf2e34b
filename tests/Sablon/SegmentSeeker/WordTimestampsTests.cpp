/*
 * Follows word timing from decoded segments to the final times of words and segments, using a
 * fixture tokenizer and hand-made input. The first tests give updateSegmentsWithWordTimings a
 * finished alignment, so only the assignment and correction of times is at work; the later ones
 * start from attention weights and run the alignment as well. Segments and alignments take their
 * ids from the same tokenizer, which is what lets words be matched to segments. Alignment times
 * count from the window's start, and the seek position, in 16 kHz samples, shifts them to the time
 * of the whole audio.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"
#include "Sablon/TextDecoder/HeadAlignmentWeights.hpp"
#include "Sablon/Tokenizer/TokenizerFixtures.hpp"

namespace Sablon {
namespace {

using Platform::ML::MultiArray;

const WhisperTokenizer& tokenizer() { return TokenizerFixtures::wrapper("whisper-multilingual-tokenizer"); }
// A step is 0.02 s, so timestamp(25) stands for 0.50 s and timestamp(50) for 1 s.
std::int64_t timestamp(int step) { return tokenizer().specialTokens().timeTokenBegin + step; }
// Keeps only the first id, so a text should be a single token for its word to decode back whole.
// The text must not encode to nothing, as front() needs an element.
std::int64_t token(const std::string& text) { return tokenizer().encode(text).front(); }

// Every token gets its own log probability entry of -0.2, in token order, which makes the expected
// probability of a one-token word exp(-0.2), about 0.82. The loop reads result.tokens because the
// parameter has already been moved from.
TranscriptionSegment segment(std::vector<std::int64_t> tokens, float start, float end) {
    TranscriptionSegment result{.id = 0, .seek = 0, .start = start, .end = end, .tokens = std::move(tokens)};
    for (const auto id : result.tokens) result.tokenLogProbs.push_back({{id, -0.2f}});
    return result;
}

WordTiming aligned(const std::string& text, float start, float end, float probability = 0.5f) {
    return {.word = text, .tokens = {token(text)}, .start = start, .end = end, .probability = probability};
}

struct Times {
    float start;
    float end;
};

struct RewriteCase {
    std::string name;
    Times segment;
    std::vector<WordTiming> alignment;
    // The test passes twice this value as the longest allowed word, so a median of 0.5 means a
    // limit of 1 s.
    float median;
    // End of the speech before this window, from which the pause before the first word is
    // measured.
    float lastSpeech;
    Times expectedSegment;
    std::vector<Times> expectedWords;
};

TEST(UpdateSegmentsWithWordTimings, MovesSegmentAndWordBoundaries) {
    // In the second case the start becomes 5.0, the earlier of 5.5 - 0.4 and the segment's start,
    // and the end 6.0, the later of 5.5 + 0.4 and the segment's end. With a limit of 1 s, one long
    // first word ending at 4.0 starts at 3.0. When both words are too long, their boundary moves
    // to 6.0 - 1 = 5.0 and the first starts at 5.0 - 1 = 4.0. The short last word starts 0.2 s
    // earlier, inside the 0.5 s gap.
    const std::vector<RewriteCase> cases = {
        {"segment follows its words", {1.0f, 2.0f}, {aligned(" Hello", 1.1f, 1.5f), aligned(" world", 1.5f, 1.9f)},
         0.4f, 0, {1.1f, 1.9f}, {{1.1f, 1.5f}, {1.5f, 1.9f}}},
        {"far-off words are pulled in", {5.0f, 6.0f}, {aligned(" Hello", 2.0f, 5.5f), aligned(" world", 5.5f, 7.0f)},
         0.4f, 4.9f, {5.0f, 6.0f}, {{5.0f, 5.5f}, {5.5f, 6.0f}}},
        {"long first word after a pause", {3.0f, 5.0f}, {aligned(" Hello", 1.0f, 4.0f), aligned(" world", 4.0f, 4.5f)},
         0.5f, 0, {3.0f, 4.5f}, {{3.0f, 4.0f}, {4.0f, 4.5f}}},
        {"two long words after a pause", {3.0f, 5.0f}, {aligned(" Hello", 1.0f, 4.0f), aligned(" world", 4.0f, 6.0f)},
         0.5f, 0, {4.0f, 6.0f}, {{4.0f, 5.0f}, {5.0f, 6.0f}}},
        {"short word borrows from the gap", {1.0f, 2.05f}, {aligned(" Hello", 1.0f, 1.5f), aligned(" world", 2.0f, 2.05f)},
         0.4f, 0, {1.0f, 2.05f}, {{1.0f, 1.5f}, {1.8f, 2.05f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The timestamp tokens are the same in every case while the segment's times vary, so the
        // expected times rest on start and end, not on the tokens.
        const auto input = segment({timestamp(0), token(" Hello"), token(" world"), timestamp(50)}, c.segment.start,
                                   c.segment.end);
        const auto updated = SegmentSeeker().updateSegmentsWithWordTimings({input}, c.alignment, 0, c.lastSpeech,
                                                                           c.median, 2 * c.median, tokenizer());
        ASSERT_EQ(updated.size(), 1u);
        EXPECT_FLOAT_EQ(updated[0].start, c.expectedSegment.start);
        EXPECT_FLOAT_EQ(updated[0].end, c.expectedSegment.end);
        // These checks stop the test on failure, because the loop below dereferences the words and
        // indexes them by the expected count.
        ASSERT_TRUE(updated[0].words);
        ASSERT_EQ(updated[0].words->size(), c.expectedWords.size());
        for (std::size_t index = 0; index < c.expectedWords.size(); ++index) {
            EXPECT_FLOAT_EQ((*updated[0].words)[index].start, c.expectedWords[index].start) << index;
            EXPECT_FLOAT_EQ((*updated[0].words)[index].end, c.expectedWords[index].end) << index;
        }
    }
}

TEST(UpdateSegmentsWithWordTimings, AssignsWordsBySegmentTextTokens) {
    const std::vector segments{
        segment({timestamp(0), token(" Hello"), timestamp(25)}, 0.0f, 0.5f),
        segment({timestamp(25), timestamp(30)}, 0.5f, 0.6f),  // no text: keeps its times, gets no words
        segment({timestamp(30), token(" world"), timestamp(50)}, 0.6f, 1.0f),
    };
    // The first entry holds only a timestamp token and must not become a word or use up a place in
    // a segment. The second mixes a text token with a timestamp, which has to be stripped from
    // both its tokens and its text.
    const std::vector<WordTiming> alignment{
        {.word = "<|0.00|>", .tokens = {timestamp(0)}, .start = 0, .end = 0, .probability = 1},
        {.word = " Hello<|0.50|>", .tokens = {token(" Hello"), timestamp(25)}, .start = 0.1f, .end = 0.456f,
         .probability = 0.876f},
        aligned(" world", 1.02f, 1.04f, 0.0043f),
    };
    // A seek of 16000 samples adds 1 s to the alignment's times: 0.1 becomes 1.1, and 0.456
    // becomes 1.456, which is rounded to 1.46.
    const auto updated =
        SegmentSeeker().updateSegmentsWithWordTimings(segments, alignment, 16000, 0, 0.4f, 0.8f, tokenizer());
    ASSERT_EQ(updated.size(), 3u);

    ASSERT_EQ(updated[0].words->size(), 1u);
    const auto& hello = updated[0].words->front();
    EXPECT_EQ(hello.word, " Hello");  // decoded from its text tokens alone
    EXPECT_EQ(hello.tokens, std::vector<std::int64_t>{token(" Hello")});
    EXPECT_FLOAT_EQ(hello.start, 1.1f);  // the window starts at 1 s
    EXPECT_FLOAT_EQ(hello.end, 1.46f);
    EXPECT_FLOAT_EQ(hello.probability, 0.876f);  // its digits kept

    // The list is present but empty, which differs from a segment that has no word list at all.
    EXPECT_TRUE(updated[1].words && updated[1].words->empty());
    EXPECT_FLOAT_EQ(updated[1].start, 0.5f);
    EXPECT_FLOAT_EQ(updated[1].end, 0.6f);

    // The first word of a segment measures its gap from the previous segment's end (0.6).
    const auto& world = updated[2].words->front();
    EXPECT_FLOAT_EQ(world.start, 2.02f - 0.2f);
    EXPECT_FLOAT_EQ(world.probability, 0.0043f);  // not rounded to 0
}

// Weights of `rows` tokens over `frames` frames: token k is heard in frames [from[k], from[k + 1]).
MultiArray weights(std::int64_t rows, std::int64_t frames, const std::vector<std::int64_t>& from) {
    // All cells start at 0, and an empty `from` leaves them so; writing k + 1 < from.size() avoids
    // the wrap-around of size() - 1. `from` may name at most `rows` tokens and no bound above
    // `frames`, or the writes leave the vector.
    std::vector<Platform::ML::Float16> values(static_cast<std::size_t>(rows * frames), Platform::ML::Float16(0));
    for (std::size_t k = 0; k + 1 < from.size(); ++k) {
        for (auto frame = from[k]; frame < from[k + 1]; ++frame) values[k * frames + frame] = Platform::ML::Float16(1);
    }
    return MultiArray::from<Platform::ML::Float16>({rows, frames}, values);
}

TEST(AddWordTimestamps, AlignsWordsToTheFramesWhereTheirTokensAreHeard) {
    const auto hello = token(" Hello");
    const auto world = token(" world");
    const std::vector segments{segment({timestamp(0), hello, world, timestamp(50)}, 2.0f, 3.0f)};
    // Rows beyond the window's tokens stay unread, as with the decoder's full-length weights.
    const auto alignmentWeights = weights(8, 60, {0, 10, 30, 50, 60});

    // Seek 32000 puts the window at 2 s. " Hello" is row 1, heard in frames 10 to 30, which at
    // 0.02 s a frame is 0.2 to 0.6 s and so 2.2 to 2.6 s in the audio; " world" in frames 30 to 50
    // ends at 3.0 s.
    const auto updated = SegmentSeeker().addWordTimestamps(
        segments, alignmentWeights, tokenizer(), 32000, 480000, Constants::defaultPrependPunctuations,
        Constants::defaultAppendPunctuations, 2.0f, DecodingOptions(), TranscriptionTimings());
    ASSERT_TRUE(updated);
    ASSERT_EQ(updated->size(), 1u);
    const auto& words = *(*updated)[0].words;
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, " Hello");
    EXPECT_EQ(words[1].word, " world");
    // The tolerance is just over one frame, since the path may cross from one token to the next a
    // frame early or late.
    EXPECT_NEAR(words[0].start, 2.2f, 0.021f);
    EXPECT_NEAR(words[0].end, 2.6f, 0.021f);
    EXPECT_NEAR(words[1].start, 2.6f, 0.021f);
    EXPECT_NEAR(words[1].end, 3.0f, 0.021f);
    // The tight tolerance also shows that the probability is not rounded to two places, which
    // would give 0.82.
    EXPECT_NEAR(words[0].probability, std::exp(-0.2f), 1e-6f);
    EXPECT_FLOAT_EQ((*updated)[0].start, words[0].start);
    EXPECT_FLOAT_EQ((*updated)[0].end, words[1].end);
}

TEST(AddWordTimestamps, EmptyWindowAndMalformedWeights) {
    const SegmentSeeker seeker;
    const auto run = [&](const std::vector<TranscriptionSegment>& segments, const MultiArray& alignmentWeights) {
        return seeker.addWordTimestamps(segments, alignmentWeights, tokenizer(), 0, 480000,
                                        Constants::defaultPrependPunctuations, Constants::defaultAppendPunctuations, 0,
                                        DecodingOptions(), TranscriptionTimings());
    };
    // A window without segments gives an empty list, not a missing result, whatever the weights
    // hold.
    const auto empty = run({}, weights(4, 10, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // An array without dimensions has no row or frame count to read. The segment passed with it
    // contains text, so the call cannot end early as it does for an empty window.
    const MultiArray shapeless(MultiArray::Shape{}, Platform::ML::MultiArrayDataType::float16);
    try {
        run({segment({timestamp(0), token(" Hello"), timestamp(5)}, 0, 0.1f)}, shapeless);
        FAIL() << "expected an error";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::segmentingFailed);
        EXPECT_EQ(error.message(), "Invalid shape in alignmentWeights");
    }
}

// The text-only pass hands the window's audio after the decoded text to its last word: a word the
// weights put wholly past its segment's end timestamp ends there, else the next window would start
// after speech nobody decoded.
TEST(AddForcedWordTimestamps, AWordAlignedWhollyPastItsSegmentEndsAtIt) {
    const auto hello = token(" Hello");
    const auto world = token(" world");
    const std::vector segments{segment({timestamp(0), hello, world, timestamp(150)}, 0.0f, 3.0f)};
    // One head; rows 0-2 are the prompt, row 3 predicts " Hello", row 4 " world", row 5 the end.
    const std::int64_t frames = 1500;
    HeadAlignmentWeights forced{.heads = 1, .tokens = 6, .frames = frames, .weights = {}};
    // Every cell gets a low floor, a hundredth of what heard() writes, so each row clearly prefers
    // its own frames. The prompt rows stay at that floor.
    forced.weights.assign(static_cast<std::size_t>(6 * frames), 0.01f);
    const auto heard = [&](std::int64_t row, std::int64_t from, std::int64_t to) {
        for (auto frame = from; frame < to; ++frame) forced.row(0, row)[static_cast<std::size_t>(frame)] = 1.0f;
    };
    heard(3, 50, 1200);    // " Hello" from 1 s on, over speech the decoder skipped
    heard(4, 1200, 1250);  // " world" at 24 s, past the segment's end at 3 s
    // The end token takes 25 s to 30 s, which leaves " world" one second instead of the rest of
    // the window.
    heard(5, 1250, 1500);
    // The 3 is the row that predicts the first text token, so the prompt's rows before it give no
    // words.
    const auto updated = SegmentSeeker().addForcedWordTimestamps(segments, forced, 3, tokenizer(), 0, 480000,
                                                                  Constants::defaultPrependPunctuations,
                                                                  Constants::defaultAppendPunctuations, 0.0f);
    ASSERT_TRUE(updated);
    ASSERT_EQ(updated->size(), 1u);
    const auto& words = *(*updated)[0].words;
    ASSERT_EQ(words.size(), 2u);
    // Within the published half second of the end.
    EXPECT_LE(words[0].end, 3.5f);
    // Pulling " world" back from 24 s must neither make it overlap " Hello" nor leave it without
    // length. Only these limits are checked, not exact times.
    EXPECT_GE(words[1].start, words[0].end);
    EXPECT_LT(words[1].start, words[1].end);
    EXPECT_LE(words[1].end, 3.5f);
    EXPECT_LE((*updated)[0].end, 3.5f);
}

}  // namespace
}  // namespace Sablon
