/*
 * Checks, one at a time, the steps between a token-by-frame weight matrix and finished words:
 * finding the path, walking a trace back, deriving length limits, cutting overlong words and
 * joining punctuation. Each test hands its step small hand-made input, so none depends on the
 * result of another step. The helpers build half-precision matrices and words whose times, tokens
 * and probabilities are easy to recognise in the result.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

namespace Sablon {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay
// outside the unnamed namespace below, where that lookup would miss it.
void PrintTo(const WarpingPath& path, std::ostream* stream) {
    *stream << "text";
    for (const auto index : path.textIndices) *stream << " " << index;
    *stream << " time";
    for (const auto index : path.timeIndices) *stream << " " << index;
}

namespace {

using Platform::ML::MultiArray;

// Values are listed row by row, a row for each token and a column for each frame, and are narrowed
// to half precision.
MultiArray matrix(std::int64_t rows, std::int64_t columns, const std::vector<float>& values) {
    std::vector<Platform::ML::Float16> halves(values.begin(), values.end());
    return MultiArray::from<Platform::ML::Float16>({rows, columns}, halves);
}

// The two index lists are read in pairs: "two frames per token" visits (0,0), (0,1), (1,1), (1,2),
// (1,3) and collects a weight of 4. Without rows the path still steps through both columns, with
// -1 as the text index.
TEST(DynamicTimeWarping, FollowsTheHeaviestPathAndBreaksTiesToTheLeft) {
    struct Case {
        std::string name;
        MultiArray weights;
        WarpingPath path;
    };
    const std::vector<Case> cases = {
        // Every cell on the path adds its weight, so an equal-cost side step is taken over the diagonal.
        {"diagonal", matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), {{0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}}},
        {"two frames per token", matrix(2, 4, {1, 1, 0, 0, 0, 0, 1, 1}), {{0, 0, 1, 1, 1}, {0, 1, 1, 2, 3}}},
        {"two tokens in one frame", matrix(3, 2, {1, 0, 1, 0, 0, 1}), {{0, 1, 2, 2}, {0, 0, 0, 1}}},
        {"all ties", matrix(2, 2, {0, 0, 0, 0}), {{0, 1, 1}, {0, 0, 1}}},
        {"no rows", matrix(0, 2, {}), {{-1, -1}, {0, 1}}},
        {"nothing", matrix(0, 0, {}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SegmentSeeker().dynamicTimeWarping(c.weights), c.path) << c.name;
}

TEST(DynamicTimeWarping, RejectsMatricesThatAreNotTwoDimensional) {
    const auto flat = MultiArray::from<Platform::ML::Float16>({3}, std::vector<Platform::ML::Float16>(3));
    // A plain throw check would not let the error's case and message be compared. FAIL() catches
    // the call that returns normally.
    try {
        SegmentSeeker().dynamicTimeWarping(flat);
        FAIL() << "expected an error";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::segmentingFailed);
        EXPECT_EQ(error.message(), "Invalid alignment matrix shape");
    }
}

TEST(Backtrace, StaysInsideMalformedTraces) {
    // A trace has one row and one column more than the path can index, so 1 by 1 yields no steps
    // and 3 by 3 yields indices 0 and 1.
    TraceMatrix single(1, 1);
    EXPECT_EQ(SegmentSeeker().backtrace(single), WarpingPath{});
    TraceMatrix unset(3, 3);  // nothing filled in: walks the diagonal back to the origin
    EXPECT_EQ(SegmentSeeker().backtrace(unset), (WarpingPath{{0, 1}, {0, 1}}));
    EXPECT_EQ(SegmentSeeker().backtrace(TraceMatrix(0, 4)), WarpingPath{});
}

WordTiming timed(std::string text, float start, float end) {
    return {.word = std::move(text), .tokens = {1}, .start = start, .end = end, .probability = 0.5f};
}

// Zero and negative lengths are left out before the median is taken: 0.2, 0.4, 1.0 and 0.0 give
// 0.4 and a maximum of 0.8. Lengths 2 and 3 hit the cap, giving 0.7 and 1.4, and no positive
// length gives 0 for both.
TEST(WordDurationConstraints, UpperMedianOfPositiveDurationsCappedAt0_7) {
    struct Case {
        std::vector<float> durations;
        float median;
    };
    const std::vector<Case> cases = {
        {{0.2f, 0.4f, 1.0f, 0.0f}, 0.4f}, {{2.0f, 3.0f}, 0.7f}, {{}, 0.0f}, {{0.0f, -1.0f}, 0.0f}, {{0.5f}, 0.5f},
    };
    for (const auto& c : cases) {
        std::vector<WordTiming> words;
        float start = 0;
        for (const float duration : c.durations) {
            words.push_back(timed(" w", start, start + duration));
            start += 1;
        }
        const auto constraints = SegmentSeeker().calculateWordDurationConstraints(words);
        EXPECT_FLOAT_EQ(constraints.median, c.median);
        EXPECT_FLOAT_EQ(constraints.max, 2 * c.median);
    }
}

// With a limit of 0.8 s, a long mark keeps its start (3 to 5 becomes 3 to 3.8), while a long word
// right after a mark keeps its end (5 to 7 becomes 6.2 to 7). " long" is over the limit too but
// neither is nor follows a mark, so it stays.
TEST(TruncateLongWords, CutsOnlyAtSentenceMarksAndNeverTheFirstWord) {
    const std::vector<WordTiming> alignment{timed(".", 0, 2), timed(" Hi", 2, 3), timed(".", 3, 5),
                                            timed(" Then", 5, 7), timed(" long", 7, 9), timed("\u3002", 9, 9.5f)};
    const auto truncated = SegmentSeeker().truncateLongWordsAtSentenceBoundaries(alignment, 0.8f);
    const std::vector<std::pair<float, float>> expected{{0, 2}, {2.2f, 3}, {3, 3.8f}, {6.2f, 7}, {7, 9}, {9, 9.5f}};
    ASSERT_EQ(truncated.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_FLOAT_EQ(truncated[index].start, expected[index].first) << index;
        EXPECT_FLOAT_EQ(truncated[index].end, expected[index].second) << index;
    }
}

struct MergeCase {
    std::string name;
    std::vector<std::string> words;
    std::vector<std::string> merged;
};

std::vector<WordTiming> wordsOf(const std::vector<std::string>& texts) {
    std::vector<WordTiming> words;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // Token, start and probability all derive from the index, so a merged word shows which
        // inputs each of its values came from.
        words.push_back({.word = texts[index], .tokens = {static_cast<std::int64_t>(index)},
                         .start = static_cast<float>(index), .end = static_cast<float>(index) + 1,
                         .probability = 0.1f * static_cast<float>(index)});
    }
    return words;
}

// An opening mark joins the next word only if it begins with a space, and a closing mark joins the
// previous word only if that does not end in one. Marks left unjoined are dropped, as is the "!"
// after the blank.
TEST(MergePunctuations, JoinsMarksToTheirWordsAndDropsLoneOnes) {
    const std::vector<MergeCase> cases = {
        {"closing mark", {" Hello", ",", " world", "."}, {" Hello,", " world."}},
        {"opening mark", {" He", " said", " \"", "Hi", "\""}, {" He", " said", " \"Hi\""}},
        {"brackets", {" (", "Yes", ")"}, {" (Yes)"}},
        {"run of closing marks", {" Wait", ".", ".", "."}, {" Wait..."}},
        {"run of opening marks", {" \u00BF", " (", "Qu\u00E9", ")"}, {" \u00BF (Qu\u00E9)"}},
        {"word ending in space keeps mark apart", {"Hello ", "."}, {"Hello "}},
        {"opening mark without space stays alone", {" a", "(", "b"}, {" a", "b"}},
        {"lone marks and blanks go", {" ,", " Hello", " ", "!"}, {" Hello"}},
        {"trailing opening mark", {" Hi", " ("}, {" Hi"}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        const auto merged = SegmentSeeker().mergePunctuations(wordsOf(c.words), Constants::defaultPrependPunctuations,
                                                              Constants::defaultAppendPunctuations);
        std::vector<std::string> texts;
        for (const auto& word : merged) texts.push_back(word.word);
        EXPECT_EQ(texts, c.merged) << c.name;
    }
}

// The marks span 0 to 1 and 2 to 3, yet the result keeps 1 to 2 and probability 0.1 from "Hi"; the
// marks add only their text and tokens, in reading order.
TEST(MergePunctuations, TimingsComeFromTheWord) {
    const auto merged = SegmentSeeker().mergePunctuations(wordsOf({" \"", "Hi", ","}), Constants::defaultPrependPunctuations,
                                                          Constants::defaultAppendPunctuations);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].word, " \"Hi,");
    EXPECT_EQ(merged[0].tokens, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(merged[0].start, 1);
    EXPECT_FLOAT_EQ(merged[0].end, 2);
    EXPECT_FLOAT_EQ(merged[0].probability, 0.1f);
}

}  // namespace
}  // namespace Sablon
