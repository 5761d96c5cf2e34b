/*
 * Checks the counting of word edits between a reference and a hypothesis, and the error rate made
 * from the counts. Most tests split plain strings with words() and compare the WordErrors that
 * come back. The last one gives raw English to englishWordErrors, which normalizes both sides
 * before counting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/Accuracy/WordErrorRate.hpp"

namespace tools::Accuracy {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// WordErrors and not in the unnamed one below.
void PrintTo(const WordErrors& errors, std::ostream* out) {
    *out << errors.substitutions << " substituted, " << errors.deletions << " deleted, " << errors.insertions
         << " inserted of " << errors.referenceWords;
}

namespace {

// Splits at any run of whitespace; an empty text gives an empty vector, which the cases with an
// empty side rely on.
std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> split;
    for (std::string word; stream >> word;) split.push_back(word);
    return split;
}

struct EditCase {
    std::string reference;
    std::string hypothesis;
    WordErrors expected;
};

// In the cat sentence the first "the" is deleted, the second becomes "a" and "today" is inserted:
// one of each. For "x y z" against "y z x", deleting and inserting x costs two edits, fewer than
// three substitutions.
TEST(WordErrorRate, CountsEachKindOfEdit) {
    const std::vector<EditCase> cases = {
        {"a b c", "a b c", {0, 0, 0, 3}},
        {"a b c", "a x c", {1, 0, 0, 3}},
        {"a b c", "a c", {0, 1, 0, 3}},
        {"a b c", "a b b c", {0, 0, 1, 3}},
        {"a b c", "", {0, 3, 0, 3}},
        {"", "a b", {0, 0, 2, 0}},
        {"", "", {0, 0, 0, 0}},
        {"the cat sat on the mat", "cat sat on a mat today", {1, 1, 1, 6}},
        {"a b", "b a", {2, 0, 0, 2}},  // as few edits as a deletion and an insertion: substitutions win
        {"one two three four", "four three two one", {4, 0, 0, 4}},
        {"x y z", "y z x", {0, 1, 1, 3}},
    };
    for (const auto& [reference, hypothesis, expected] : cases) {
        SCOPED_TRACE(reference + " | " + hypothesis);
        EXPECT_EQ(countWordErrors(words(reference), words(hypothesis)), expected);
    }
}

TEST(WordErrorRate, RateIsErrorsPerReferenceWord) {
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Here 3 errors over 6 words give 0.5.
    EXPECT_DOUBLE_EQ((WordErrors{1, 1, 1, 6}.rate()), 0.5);
    EXPECT_DOUBLE_EQ((WordErrors{0, 0, 4, 2}.rate()), 2.0);  // insertions can exceed the reference
    EXPECT_DOUBLE_EQ((WordErrors{0, 0, 0, 0}.rate()), 0.0);
    EXPECT_TRUE(std::isinf((WordErrors{0, 0, 1, 0}.rate())));
}

// A corpus weighs its sentences by their length, so the counts add and the rates do not average.
TEST(WordErrorRate, CorpusCountsAdd) {
    // One error in 1 word and none in 9 add up to 1 in 10, or 0.1; averaging the rates 1.0 and 0.0
    // would give 0.5.
    auto corpus = countWordErrors(words("a"), words("b"));
    corpus += countWordErrors(words("a b c d e f g h i"), words("a b c d e f g h i"));
    EXPECT_EQ(corpus, (WordErrors{1, 0, 0, 10}));
    EXPECT_DOUBLE_EQ(corpus.rate(), 0.1);
}

TEST(WordErrorRate, EnglishTranscriptsAreComparedAfterNormalizing) {
    EXPECT_EQ(englishWordErrors("It's twenty-one degrees, Mr. Smith.", " it is 21 degrees mister smith"),
              (WordErrors{0, 0, 0, 6}));
    EXPECT_EQ(englishWordErrors("The quick brown fox.", "The quick brown box!"), (WordErrors{1, 0, 0, 4}));
}

}  // namespace
}  // namespace tools::Accuracy
