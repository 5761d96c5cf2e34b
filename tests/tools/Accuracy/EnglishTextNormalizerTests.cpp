/*
 * Pins how English text is brought to one form, so that two transcripts can be compared word by
 * word. Tables of input and expected output go through expectNormalized, one table per group of
 * rules: cleaning, contractions and titles, and numbers. A last test checks the variant that
 * returns the words as a vector.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "tools/Accuracy/EnglishTextNormalizer.hpp"

namespace tools::Accuracy {
namespace {

struct NormalizerCase {
    std::string_view text;
    std::string_view words;
};

// The trace names the input of a failing row, and EXPECT_EQ lets the remaining rows run.
void expectNormalized(std::initializer_list<NormalizerCase> cases) {
    for (const auto& [text, words] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(normalizedEnglish(text), words);
    }
}

// Bracketed remarks go with their contents, but an unclosed bracket loses only its sign. Text of
// nothing but punctuation becomes empty.
TEST(EnglishTextNormalizer, CaseDiacriticsPunctuationAndWhatIsNotSpoken) {
    expectNormalized({
        {"The quick brown fox.", "the quick brown fox"},
        {"  Hello,   world!  ", "hello world"},
        {"Café NAÏVE résumé", "cafe naive resume"},
        {"well-known; \"quoted\" — dash", "well known quoted dash"},
        {"[MUSIC] So (laughs) it <unk> goes", "so it goes"},
        {"an open (bracket stays", "an open bracket stays"},
        {"Uh, um, hmm... yes mhm", "yes"},
        {"", ""},
        {"?!.,", ""},
    });
}

// The word that follows decides some contractions: "it's been" is "it has" while "It's" before
// "curly" is "it is", and "he'd done" is "he had" while "he'd go" is "he would".
TEST(EnglishTextNormalizer, ContractionsAndTitlesAreSpelledOut) {
    expectNormalized({
        {"I won't, I can't, let's go", "i will not i can not let us go"},
        {"don't isn't they're we'd you'll I've I'm", "do not is not they are we would you will i have i am"},
        {"It's been long; she's gone; he'd done it; he'd go", "it has been long she has gone he had done it he would go"},
        {"It\u2019s curly", "it is curly"},
        {"I 'm split", "i am split"},
        {"gonna wanna gotta y'all", "going to want to got to you all"},
        {"Mr. Smith and Dr. Jones met St. John, Jr.", "mister smith and doctor jones met saint john junior"},
        {"six o'clock 'quoted'", "6 o clock quoted"},
    });
}

// Scales add up, as in 2000 + 500 + 12 = 2512, while "nineteen ninety-five" is read as a year and
// "one two three" stays three numbers. "point" makes a decimal only between numbers, so "point
// blank" keeps its word.
TEST(EnglishTextNormalizer, NumbersAreDigitsHoweverTheyWereWritten) {
    expectNormalized({
        {"twenty-one, 21 and twenty one", "21 21 and 21"},
        {"one hundred and five", "105"},
        {"two thousand five hundred and twelve", "2512"},
        {"three million two thousand", "3002000"},
        {"1,000 people and one thousand people", "1000 people and 1000 people"},
        {"nineteen ninety-five, twenty twenty, nineteen hundred", "1995 2020 1900"},
        {"one two three", "1 2 3"},
        {"the first, twenty second and hundredth time", "the 1st 22nd and 100th time"},
        {"eleventh twelfth thirteenth twenty third", "11th 12th 13th 23rd"},
        {"three point one four and 3.14", "3.14 and 3.14"},
        {"five percent, 5% and five per cent", "5% 5% and 5%"},
        {"ten dollars, $10 and 10 dollars; five cents", "$10 $10 and $10 ¢5"},
        {"a hundred, point blank, the end.", "a 100 point blank the end"},
        {"the 1990s. Mr. 5", "the 1990s mister 5"},
    });
}

TEST(EnglishTextNormalizer, WordsComeApart) {
    EXPECT_EQ(normalizedEnglishWords("It's twenty-one."), (std::vector<std::string>{"it", "is", "21"}));
    EXPECT_TRUE(normalizedEnglishWords(" [BLANK_AUDIO] ").empty());
}

}  // namespace
}  // namespace tools::Accuracy
