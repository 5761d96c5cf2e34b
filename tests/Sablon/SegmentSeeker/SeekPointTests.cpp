/*
 * Checks how the tokens decoded from one audio window are cut into timed segments, and where the
 * next window begins. The helpers build a decoding result from token ids and pass it to
 * SegmentSeeker with a fixed first segment id, window position and sample rate. The tests then
 * compare the cuts, the new seek position, the values copied to segments and the rule that treats
 * a window as silent. Seek positions are in samples, segment times in seconds from the start of
 * the audio.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"
#include "Sablon/Tokenizer/TokenizerFixtures.hpp"

namespace Sablon {
namespace {

const WhisperTokenizer& tokenizer() { return TokenizerFixtures::wrapper("whisper-multilingual-tokenizer"); }

// One step is 0.02 s, or 320 samples at 16 kHz, so timestamp(5) stands for 0.10 s after the
// window's start.
std::int64_t timestamp(int step) { return tokenizer().specialTokens().timeTokenBegin + step; }
std::int64_t endOfText() { return tokenizer().specialTokens().endToken; }
std::int64_t startOfTranscript() { return tokenizer().specialTokens().startOfTranscriptToken; }

// Text tokens: " Hello" and " world" and " again".
std::int64_t word(const std::string& text) { return tokenizer().encode(text).front(); }

// Each token gets a log probability map keyed by its own id, which lets a test see whether a
// segment took the right part of the list. The tokens are moved only after the loop that reads
// them.
DecodingResult decoded(std::vector<std::int64_t> tokens) {
    DecodingResult result;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        result.tokenLogProbs.push_back({{tokens[index], -0.1f * static_cast<float>(index)}});
    }
    result.tokens = std::move(tokens);
    result.avgLogProb = -0.3f;
    result.noSpeechProb = 0.1f;
    result.temperature = 0.2f;
    result.compressionRatio = 1.7f;
    return result;
}

// By default the window starts at sample 16000, which is 1.0 s, and is 480000 samples or 30 s
// long. Segment ids begin at 7, so a count that wrongly restarts at zero shows up.
SeekPointAndSegments seek(const DecodingResult& result, const DecodingOptions& options = {},
                          std::int64_t currentSeek = 16000, std::int64_t segmentSize = 480000) {
    const auto& special = tokenizer().specialTokens();
    return SegmentSeeker().findSeekPointAndSegments(result, options, 7, currentSeek, segmentSize, 16000,
                                                    special.timeTokenBegin, special.specialTokenBegin, tokenizer());
}

// Times are relative to the window's start. The token count is the length of the segment's part of
// the token list, which follows directly on the part before it.
struct Span {
    float start;
    float end;
    std::size_t tokenCount;
};

// The advance is in samples and is added to the window's old position.
struct SeekCase {
    std::string name;
    std::vector<std::int64_t> tokens;
    std::vector<Span> segments;
    std::int64_t advance;
};

// A window whose last segment is closed is done; an unfinished last segment is decoded again.
TEST(FindSeekPointAndSegments, CutsSegmentsAtTimestampPairsAndAdvancesPastTheLastClosedSegment) {
    const auto a = word(" Hello");
    const auto b = word(" world");
    const auto c = word(" again");
    // A pair of equal timestamps is cut in the middle: in the first case the first segment takes
    // four tokens up to one timestamp(5), and the second begins with the other. With text left
    // open after the last pair, the seek moves only to that pair, 3 * 320 = 960 samples, so that
    // text is decoded again. A closing single timestamp advances by the whole 480000. A lone zero
    // timestamp gives no end, so the segment lasts the full 30 s.
    const std::vector<SeekCase> cases = {
        {"single timestamp ending", {timestamp(0), a, b, timestamp(5), timestamp(5), c, timestamp(9), endOfText()},
         {{0.0f, 0.10f, 4}, {0.10f, 0.18f, 3}}, 480000},
        {"prompt in front", {startOfTranscript(), timestamp(0), a, timestamp(5), timestamp(5), b, timestamp(12), endOfText()},
         {{0.0f, 0.10f, 4}, {0.10f, 0.24f, 3}}, 480000},
        {"only the zero timestamp", {timestamp(0), a, b, endOfText()}, {{0.0f, 30.0f, 4}}, 480000},
        {"no consecutive timestamps", {timestamp(0), a, timestamp(7), endOfText()}, {{0.0f, 0.14f, 4}}, 480000},
        {"unfinished text after the last pair", {timestamp(0), a, timestamp(3), timestamp(3), b, c, endOfText()},
         {{0.0f, 0.06f, 3}}, 3 * 320},
        {"double timestamp ending", {timestamp(0), a, timestamp(4), timestamp(4), b, timestamp(6), timestamp(6), endOfText()},
         {{0.0f, 0.08f, 3}, {0.08f, 0.12f, 3}}, 6 * 320},
        {"too short for an ending", {timestamp(2), timestamp(2)}, {{0.04f, 0.04f, 1}}, 2 * 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = seek(decoded(c.tokens));
        EXPECT_EQ(found.seek, 16000 + c.advance);
        ASSERT_TRUE(found.segments);
        ASSERT_EQ(found.segments->size(), c.segments.size());
        // Runs through the token list across the segments, so a token skipped or repeated between
        // two of them fails the comparison.
        std::size_t offset = 0;
        for (std::size_t index = 0; index < c.segments.size(); ++index) {
            const auto& segment = (*found.segments)[index];
            EXPECT_EQ(segment.id, 7 + static_cast<std::int64_t>(index));
            // A segment records the position of the window it came from, not the new seek
            // position.
            EXPECT_EQ(segment.seek, 16000);
            // The 1.0 is the window's start, 16000 samples at 16 kHz.
            EXPECT_FLOAT_EQ(segment.start, 1.0f + c.segments[index].start);
            EXPECT_FLOAT_EQ(segment.end, 1.0f + c.segments[index].end);
            const std::vector<std::int64_t> expectedTokens(c.tokens.begin() + offset,
                                                           c.tokens.begin() + offset + c.segments[index].tokenCount);
            EXPECT_EQ(segment.tokens, expectedTokens);
            ASSERT_EQ(segment.tokenLogProbs.size(), expectedTokens.size());
            EXPECT_EQ(segment.tokenLogProbs.front().begin()->first, expectedTokens.front());
            offset += c.segments[index].tokenCount;
        }
    }
}

// The window's statistics are copied to its segment unchanged. The timestamps inside the text stay
// relative to the window: it reads 0.00 although the segment starts at 1.0 s.
TEST(FindSeekPointAndSegments, SegmentsCarryTheWindowsStatisticsAndText) {
    const std::vector<std::int64_t> tokens{timestamp(0), word(" Hello"), timestamp(5), endOfText()};
    const auto found = seek(decoded(tokens));
    const auto& segment = found.segments->front();
    EXPECT_FLOAT_EQ(segment.avgLogprob, -0.3f);
    EXPECT_FLOAT_EQ(segment.noSpeechProb, 0.1f);
    EXPECT_FLOAT_EQ(segment.temperature, 0.2f);
    EXPECT_FLOAT_EQ(segment.compressionRatio, 1.7f);
    EXPECT_FALSE(segment.words);
    EXPECT_EQ(segment.text, "<|0.00|> Hello<|0.10|><|endoftext|>");

    DecodingOptions options({.skipSpecialTokens = true});
    EXPECT_EQ(seek(decoded(tokens), options).segments->front().text, " Hello");
}

// A window is silent when its no-speech probability is above the threshold, unless its average log
// probability is above its own threshold. With 0.7 against 0.6, an average of -0.5 beats -1.0 and
// keeps the speech, while -1.2 does not. Without a log probability threshold nothing can rescue
// the window, and without a no-speech threshold it is not taken as silent.
TEST(FindSeekPointAndSegments, SilenceUnlessTheLogProbabilityRescuesIt) {
    struct Case {
        std::optional<float> noSpeechThreshold;
        std::optional<float> logProbThreshold;
        float avgLogProb;
        bool silent;
    };
    const std::vector<Case> cases = {
        {0.6f, -1.0f, -0.5f, false},
        {0.6f, -1.0f, -1.2f, true},
        {0.6f, std::nullopt, -0.5f, true},
        {std::nullopt, -1.0f, -1.2f, false},
        {0.7f, -1.0f, -1.2f, false},  // not above the threshold
    };
    for (const auto& c : cases) {
        auto result = decoded({timestamp(0), word(" Hello"), timestamp(5), timestamp(5), endOfText()});
        result.noSpeechProb = 0.7f;
        result.avgLogProb = c.avgLogProb;
        const DecodingOptions options({.logProbThreshold = c.logProbThreshold, .noSpeechThreshold = c.noSpeechThreshold});
        const auto found = seek(result, options, 32000, 100000);
        EXPECT_EQ(found.segments.has_value(), !c.silent) << c.avgLogProb;
        if (c.silent) {
            // Silence skips the whole window, 32000 + 100000 samples, even though the tokens hold
            // a closed timestamp pair.
            EXPECT_EQ(found.seek, 132000);
        }
    }
}

}  // namespace
}  // namespace Sablon
