/*
 * Pins how split cuts text into words, numbers, symbols and white space, with contractions cut off
 * at the apostrophe. One test runs without the added prefix space, the other with it.
 */
#include <gtest/gtest.h>

#include "Platform/Tokenizers/PreTokenizer.hpp"

using Platform::Tokenizers::PreTokenizer;

namespace {

TEST(PreTokenizer, SplitsLikeGpt2) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Only a space joins the word after it: the two newlines before "y" stay two pieces of their
    // own, while at the end of the text both spaces of "end  " form one.
    const std::vector<Case> cases = {
        {"Hello world", {"Hello", " world"}},
        {"It's 2024!", {"It", "'s", " 2024", "!"}},
        {"we'll they've I'd", {"we", "'ll", " they", "'ve", " I", "'d"}},
        {"a  b", {"a", " ", " b"}},           // the space before a word stays with it
        {"x\n\ny", {"x", "\n", "\n", "y"}},
        {"end  ", {"end", "  "}},
        {" café naïve", {" café", " naïve"}},   // letters beyond ASCII
        {"٣٤ apples", {"٣٤", " apples"}},      // digits of other scripts are numbers
        {"东京 🎉🎉", {"东京", " 🎉🎉"}},
        {"", {}},
    };
    const PreTokenizer preTokenizer(false);
    for (const auto& testCase : cases) EXPECT_EQ(preTokenizer.split(testCase.text), testCase.pieces) << testCase.text;
}

TEST(PreTokenizer, PrefixSpaceIsAddedOnlyWhenMissing) {
    const PreTokenizer preTokenizer(true);
    EXPECT_EQ(preTokenizer.split("Hello"), (std::vector<std::string>{" Hello"}));
    EXPECT_EQ(preTokenizer.split(" Hello"), (std::vector<std::string>{" Hello"}));
}

}  // namespace
