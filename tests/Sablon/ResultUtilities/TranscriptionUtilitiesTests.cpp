/*
 * Covers the steps that follow decoding: shifting segments in time, stripping special tokens,
 * formatting, comparing word lists and merging partial results into one. The small builders at the
 * top fill in fixed tokens and probabilities, so each test states only the fields it is about.
 * Word comparison rests on normalized, which is tested by itself before the prefix and suffix
 * functions that depend on it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"
#include "Sablon/ResultUtilities/WordNormalization.hpp"

namespace Sablon {
namespace {

WordTiming word(std::string text, float start = 0, float end = 0) {
    return {.word = std::move(text), .tokens = {1}, .start = start, .end = end, .probability = 0.5f};
}

// Reduces words to their text, so that lists can be compared without regard to times and tokens.
std::vector<std::string> texts(const std::vector<WordTiming>& words) {
    std::vector<std::string> result;
    for (const auto& w : words) result.push_back(w.word);
    return result;
}

TranscriptionSegment segment(std::int64_t id, float start, float end, std::string text) {
    return {.id = id, .seek = 0, .start = start, .end = end, .text = std::move(text), .tokens = {1, 2}};
}

TEST(UpdateSegmentTimings, ZeroSeekTimeKeepsTheSegment) {
    const auto original = segment(3, 1.0f, 2.0f, " hi");
    EXPECT_EQ(updateSegmentTimings(original, 0), original);
}

// Segment and word times move by the seek time in seconds, while seek moves in samples: 1.5 s at
// 16000 samples per second is 24000, and added to 100 that gives 24100. Text and id stay as they
// were.
TEST(UpdateSegmentTimings, ShiftsSeekTimesAndWords) {
    auto original = segment(3, 1.0f, 2.0f, " hi");
    original.seek = 100;
    original.words = std::vector{word(" hi", 1.0f, 1.5f), word(" there", 1.5f, 2.0f)};
    const auto shifted = updateSegmentTimings(original, 1.5f);
    EXPECT_EQ(shifted.seek, 24100);
    EXPECT_FLOAT_EQ(shifted.start, 2.5f);
    EXPECT_FLOAT_EQ(shifted.end, 3.5f);
    ASSERT_TRUE(shifted.words);
    EXPECT_FLOAT_EQ((*shifted.words)[0].start, 2.5f);
    EXPECT_FLOAT_EQ((*shifted.words)[1].end, 3.5f);
    EXPECT_EQ(shifted.text, original.text);
    EXPECT_EQ(shifted.id, original.id);
}

// 1e30 seconds is far more samples than a 64-bit integer can hold, so no offset is applied and
// seek stays 7.
TEST(UpdateSegmentTimings, SeekTimeWithoutSampleOffsetLeavesSeek) {
    auto original = segment(0, 1.0f, 2.0f, "x");
    original.seek = 7;
    EXPECT_EQ(updateSegmentTimings(original, 1e30f).seek, 7);
}

// A marker is removed only when it is closed and has no bar inside, so "<|b|c|>" and a trailing
// "<|" stay as text. Spaces around a marker are kept. A segment left with nothing but spaces is
// dropped.
TEST(SpokenText, SpecialTokensAreTakenOutAndWordlessSegmentsLeftOut) {
    const struct {
        const char* text;
        const char* spoken;  // nullptr: the segment is left out
    } cases[] = {
        {"<|startoftranscript|><|0.00|> armies<|20.08|>", " armies"},
        {"<|startoftranscript|><|0.00|><|endoftext|>", nullptr},
        {"<|0.00|>  <|1.00|>", nullptr},
        {" plain words", " plain words"},
        {" a <| b", " a <| b"},
        {" a <|b|c|> d", " a <|b|c|> d"},
        {" x<|en|>y <|", " xy <|"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto original = segment(4, 1, 2, c.text);
        // Four ids in place of the helper's two, to show that the token list is left whole even
        // when markers vanish from the text.
        original.tokens = {50257, 50363, 400, 51367};
        const auto spoken = TranscriptionUtilities::spokenSegments({original});
        if (!c.spoken) {
            EXPECT_TRUE(spoken.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(spoken.size(), 1u) << c.text;
        EXPECT_EQ(spoken[0].text, c.spoken);
        auto expected = original;
        expected.text = c.spoken;
        EXPECT_EQ(spoken[0], expected) << "only the text changes";
    }
}

// The full text is trimmed at both ends, whereas segment text keeps its leading space. The second
// segment holds nothing but a marker, so it disappears from the copy.
TEST(SpokenText, ResultCopyKeepsTheRest) {
    const TranscriptionResult result("<|en|> Hi there ", {segment(0, 0, 1, "<|0.00|> Hi"), segment(1, 1, 1, "<|1.00|>")},
                                     "fr", {.inputAudioSeconds = 3}, 2.5f);
    const auto spoken = TranscriptionUtilities::spokenResult(result);
    EXPECT_EQ(spoken.text(), "Hi there");
    ASSERT_EQ(spoken.segments().size(), 1u);
    EXPECT_EQ(spoken.segments()[0].text, " Hi");
    EXPECT_EQ(spoken.language(), "fr");
    EXPECT_EQ(spoken.timings(), result.timings());
    EXPECT_EQ(spoken.seekTime(), 2.5f);
}

// 3.125 is exact in binary and lies halfway between two results; it prints as 3.12 because ties
// round to the even digit.
TEST(FormatSegments, RendersTextWithOrWithoutTimestamps) {
    const std::vector segments{segment(0, 0, 2.5f, " one"), segment(1, 2.5f, 3.125f, " two")};
    EXPECT_EQ(formatSegments(segments, false), (std::vector<std::string>{" one", " two"}));
    EXPECT_EQ(formatSegments(segments, true),
              (std::vector<std::string>{"[0.00 --> 2.50]  one", "[2.50 --> 3.12]  two"}));
    EXPECT_TRUE(formatSegments({}, true).empty());
}

// Hyphens turn into spaces but other punctuation is deleted, so "well-known" becomes two words and
// "don't" becomes "dont". Runs of spaces collapse afterwards, which is how "a - b" ends as "a b".
// Case folding and punctuation removal also reach beyond ASCII.
TEST(Normalized, FoldsCasePunctuationHyphensAndSpaces) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Hello,", "hello"},
        {" hello", "hello"},
        {"well-known", "well known"},
        {"well known", "well known"},
        {"  a   b  \n", "a b"},
        {"\u00C9COLE!", "\u00E9cole"},
        {"\u00BFQu\u00E9?", "qu\u00E9"},
        {"don't", "dont"},
        {"a - b", "a b"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalized(input), expected) << "input: " << input;
}

// Matching ignores case, punctuation and hyphens, but the words handed back are the second list's
// own, with its spelling and times. The suffix is what remains of the second list after the common
// prefix.
TEST(CommonPrefixAndSuffix, CompareNormalisedWordsAndReturnTheSecondArraysWords) {
    const std::vector first{word("Hello,"), word(" well-known"), word(" cat")};
    const std::vector second{word(" hello", 1, 2), word(" well known", 2, 3), word(" dog", 3, 4)};

    const auto prefix = findLongestCommonPrefix(first, second);
    EXPECT_EQ(texts(prefix), (std::vector<std::string>{" hello", " well known"}));
    EXPECT_FLOAT_EQ(prefix[0].start, 1);  // the second array's timing
    EXPECT_EQ(texts(findLongestDifferentSuffix(first, second)), (std::vector<std::string>{" dog"}));
}

TEST(CommonPrefixAndSuffix, EdgeCases) {
    const std::vector a{word(" a"), word(" b")};
    const std::vector other{word(" x"), word(" b")};
    const std::vector longer{word(" a"), word(" b"), word(" c")};
    EXPECT_TRUE(findLongestDifferentSuffix(a, a).empty());
    // The first words differ, so the whole second list is returned; the equal " b" in second place
    // does not count.
    EXPECT_EQ(texts(findLongestDifferentSuffix(a, other)), texts(other));
    EXPECT_EQ(texts(findLongestDifferentSuffix(a, longer)), (std::vector<std::string>{" c"}));
    // The prefix stops at the end of the shorter list, whichever side that is.
    EXPECT_EQ(texts(findLongestCommonPrefix(longer, a)), texts(a));
    EXPECT_TRUE(findLongestCommonPrefix({}, a).empty());
    EXPECT_TRUE(findLongestCommonPrefix(a, {}).empty());
}

// Gives each result a seek time of 1.0, so the merge tests can show that the merged result does
// not take it over.
std::shared_ptr<TranscriptionResult> result(std::string text, std::vector<TranscriptionSegment> segments,
                                            std::string language, TranscriptionTimings timings) {
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(segments), std::move(language), timings,
                                                 1.0f);
}

// The timings are set to zero explicitly, unlike a default record, whose start time stands for
// unset.
TEST(MergeTranscriptionResults, EmptyInputGivesEmptyEnglishResultWithZeroTimings) {
    const auto merged = mergeTranscriptionResults({});
    EXPECT_EQ(merged->text(), "");
    EXPECT_TRUE(merged->segments().empty());
    EXPECT_EQ(merged->language(), "en");
    EXPECT_FALSE(merged->seekTime());
    const auto timings = merged->timings();
    EXPECT_EQ(timings.pipelineStart, 0);
    EXPECT_EQ(timings.firstTokenTime, 0);
    EXPECT_EQ(timings.inputAudioSeconds, 0);
    EXPECT_EQ(timings.fullPipeline, 0);
}

// The null entry still takes a place when texts are joined, which explains the two spaces in "A
// B", but it is skipped when results are numbered. An id is the result's index plus the segment's
// index, so ids can repeat: a's second segment and b's first are both 1. Segment times are taken
// over as they are.
TEST(MergeTranscriptionResults, JoinsTextsRenumbersSegmentsAndKeepsFirstLanguage) {
    const auto a = result("A", {segment(5, 0, 1, "a0"), segment(6, 1, 2, "a1")}, "de", {});
    const auto b = result("B", {segment(9, 30, 31, "b0")}, "fr", {});
    const auto merged = mergeTranscriptionResults({a, nullptr, b});

    EXPECT_EQ(merged->text(), "A  B");
    EXPECT_EQ(merged->language(), "de");
    EXPECT_FALSE(merged->seekTime());
    const auto segments = merged->segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].id, 0);
    EXPECT_EQ(segments[1].id, 1);
    EXPECT_EQ(segments[2].id, 1);  // result 1 (among the valid ones), segment 0
    EXPECT_FLOAT_EQ(segments[2].start, 30);  // not shifted
    EXPECT_EQ(segments[2].text, "b0");
}

// Confirmed words replace the results' own text and are joined without a separator, since each
// word brings its leading space.
TEST(MergeTranscriptionResults, ConfirmedWordsMakeTheText) {
    const auto a = result("ignored", {}, "en", {});
    const auto merged = mergeTranscriptionResults({a}, std::vector{word(" Hello"), word(" world.")});
    EXPECT_EQ(merged->text(), " Hello world.");
}

// Fields follow different rules. Audio length, encoding time and the counters are summed, model
// loading takes the larger value, 3, and the start and first-token times take the earlier one. The
// encoder specialization time comes out as 0 even though both inputs have 5, so it cannot be read
// from a merged result.
TEST(MergeTranscriptionResults, CombinesTimingsFieldByField) {
    TranscriptionTimings first{.pipelineStart = 100, .firstTokenTime = 101, .inputAudioSeconds = 30,
                               .modelLoading = 2, .encoderSpecializationTime = 5, .encoding = 1,
                               .totalDecodingLoops = 10, .totalDecodingFallbacks = 1, .fullPipeline = 4};
    TranscriptionTimings second{.pipelineStart = 102, .firstTokenTime = 103, .inputAudioSeconds = 20,
                                .modelLoading = 3, .encoderSpecializationTime = 5, .encoding = 2,
                                .totalDecodingLoops = 5, .totalDecodingFallbacks = 2, .fullPipeline = 4};
    const auto merged = mergeTranscriptionResults({result("", {}, "en", first), result("", {}, "en", second)});
    const auto timings = merged->timings();
    EXPECT_EQ(timings.pipelineStart, 100);
    EXPECT_EQ(timings.firstTokenTime, 101);
    EXPECT_EQ(timings.inputAudioSeconds, 50);
    EXPECT_EQ(timings.modelLoading, 3);
    EXPECT_EQ(timings.encoderSpecializationTime, 0);
    EXPECT_EQ(timings.encoding, 3);
    EXPECT_EQ(timings.totalDecodingLoops, 15);
    EXPECT_EQ(timings.totalDecodingFallbacks, 3);
    // Overlapping chunks: the wall-clock span 100 → 106 is shorter than the sum 8.
    EXPECT_EQ(timings.fullPipeline, 6);

    // With the second run starting at 200 the span is 100 to 204, or 104 seconds, mostly idle. The
    // smaller figure wins, so the pipeline time is the sum, 4 + 4 = 8.
    second.pipelineStart = 200;
    const auto sequential = mergeTranscriptionResults({result("", {}, "en", first), result("", {}, "en", second)});
    EXPECT_EQ(sequential->timings().fullPipeline, 8);
}

}  // namespace
}  // namespace Sablon
