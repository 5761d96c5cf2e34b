/*
 * Checks how token ids are grouped into words, for timing or display by word. Space mode starts a
 * word at a leading space, a special token or lone punctuation; Unicode mode closes a group as
 * soon as its bytes form whole characters. The tests join the words and flatten the groups again,
 * which shows that no text or token is lost or reordered.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Sablon/Tokenizer/WordSplitting.hpp"
#include "TokenizerFixtures.hpp"

using namespace Sablon;

namespace {

// U+FFFD in UTF-8, the mark that decoding gives for bytes that do not form a whole character.
const std::string replacement = "\xEF\xBF\xBD";

const WhisperTokenizerWrapper& english() { return TokenizerFixtures::wrapper("whisper-en-tokenizer"); }
const WhisperTokenizerWrapper& multilingual() { return TokenizerFixtures::wrapper("whisper-multilingual-tokenizer"); }

std::string joined(const std::vector<std::string>& words) {
    return std::accumulate(words.begin(), words.end(), std::string());
}

std::vector<int> flattened(const std::vector<std::vector<int>>& groups) {
    std::vector<int> tokens;
    for (const auto& group : groups) tokens.insert(tokens.end(), group.begin(), group.end());
    return tokens;
}

TEST(WordSplitting, EmptyInputGivesNoWords) {
    EXPECT_EQ(english().splitToWordTokens({}), WordTokens{});
}

TEST(WordSplitting, SpaceModeStartsWordsAtSpacesSpecialTokensAndLonePunctuation) {
    const auto& tokenizer = english();
    const auto& special = tokenizer.specialTokens();
    std::vector<int> tokens = {special.startOfTranscriptToken, special.noTimestampsToken};
    const auto text = tokenizer.encode(" Unbelievably, it works! Done");
    tokens.insert(tokens.end(), text.begin(), text.end());
    tokens.push_back(special.endToken);

    const auto split = tokenizer.splitToWordTokens(tokens);
    EXPECT_EQ(split.words, (std::vector<std::string>{"<|startoftranscript|>", "<|notimestamps|>", " Unbelievably", ",",
                                                     " it", " works", "!", " Done", "<|endoftext|>"}));
    EXPECT_EQ(flattened(split.wordTokens), tokens);
    EXPECT_GT(split.wordTokens[2].size(), 1u);  // one word from several sub-words
}

TEST(WordSplitting, SpaceModeJoinsSubwordsWithoutLeadingSpace) {
    const auto& tokenizer = english();
    const int spaced = *tokenizer.convertTokenToId("Ġun");
    const int plain = *tokenizer.convertTokenToId("known");
    const int comma = *tokenizer.convertTokenToId(",");
    // The pieces un and known join into one word, and each comma starts a new one. The last known
    // has no leading space, so it is added to the word before it, giving ,known.
    const auto split = splitTokensOnSpaces(std::vector<int>{spaced, plain, comma, comma, plain},
                                           [&](std::span<const int> ids) { return tokenizer.decode(ids); },
                                           tokenizer.specialTokens().specialTokenBegin);
    EXPECT_EQ(split.words, (std::vector<std::string>{" unknown", ",", ",known"}));
}

TEST(WordSplitting, LanguagesWithoutSpacesSplitOnCharacterBoundaries) {
    const auto& tokenizer = multilingual();
    for (const std::string text : {"我们今天去公园散步，天气很好。", "こんにちは、今日はいい天気ですね。", "สวัสดีครับ วันนี้อากาศดี"}) {
        const auto tokens = tokenizer.encode(text);
        // No language is passed, so the wrapper has to choose the mode from the tokens themselves.
        const auto split = tokenizer.splitToWordTokens(tokens);
        EXPECT_EQ(joined(split.words), text);
        EXPECT_EQ(flattened(split.wordTokens), tokens);
        // Every word is whole characters, none a byte sequence cut by the tokens.
        for (const auto& word : split.words) EXPECT_EQ(word.find(replacement), std::string::npos) << text;
        // Characters, not space-separated words: at least one word per few characters.
        EXPECT_GT(split.words.size(), 3u) << text;
    }
}

TEST(WordSplitting, UnicodeModeKeepsCharactersCutAcrossTokensTogether) {
    const auto& tokenizer = english();
    const auto tokens = tokenizer.encode("🎉🎉");
    // More than two tokens for two characters means that at least one character is cut across
    // tokens; without that the test would prove nothing.
    ASSERT_GT(tokens.size(), 2u);
    const auto split = splitTokensOnUnicode(tokens, [&](std::span<const int> ids) { return tokenizer.decode(ids); });
    EXPECT_EQ(split.words, (std::vector<std::string>{"🎉", "🎉"}));
    EXPECT_EQ(flattened(split.wordTokens), tokens);
}

TEST(WordSplitting, RealReplacementCharactersCloseTheirGroup) {
    const auto& tokenizer = english();
    const std::string text = " a" + replacement + "b" + replacement;
    const auto tokens = tokenizer.encode(text);
    // The marks in this text are real characters, yet they decode like a cut one. Waiting for more
    // bytes would merge them with what follows, and the last has nothing after it, so its group
    // must still be returned.
    const auto split = splitTokensOnUnicode(tokens, [&](std::span<const int> ids) { return tokenizer.decode(ids); });
    EXPECT_EQ(joined(split.words), text);
    EXPECT_EQ(flattened(split.wordTokens), tokens);
}

TEST(WordSplitting, UnicodeModeIsChosenOnlyForTheSixLanguages) {
    for (const std::string code : {"zh", "ja", "th", "lo", "my", "yue"}) EXPECT_TRUE(splitsOnUnicodeBoundaries(code));
    // The code must match as a whole: zh-Hant is refused although it begins with zh.
    for (const std::string code : {"en", "ko", "zh-Hant", ""}) EXPECT_FALSE(splitsOnUnicodeBoundaries(code));
    // An unknown language falls back to splitting on spaces.
    EXPECT_FALSE(splitsOnUnicodeBoundaries(std::nullopt));
}

}  // namespace
