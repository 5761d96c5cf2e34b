/*
 * Checks what the tokenizer wrapper derives from a vocabulary: the ids of special tokens, the set
 * of language tokens and the vocabulary size. Three fixture vocabularies cover the real layouts,
 * and one built in memory shows what happens when nearly every special token is unknown. The last
 * tests cover the trimming of special token text and the constant tables of languages, punctuation
 * and models.
 */
#include <gtest/gtest.h>

#include "Platform/Text/Utf8.hpp"
#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"
#include "Platform/Tokenizers/TokenizerData.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Tokenizer/SpecialTokenText.hpp"
#include "TokenizerFixtures.hpp"

using namespace Sablon;

namespace {

TEST(WhisperTokenizerWrapper, ResolvesSpecialTokensOfEachVocabulary) {
    struct Case {
        std::string fixture;
        SpecialTokens expected;
        std::size_t languageCount;
        int vocabularySize;
    };
    // The braces fill SpecialTokens by position, so reordering its fields would change what these
    // rows mean. The third vocabulary has one language more, which moves the ids after the
    // languages up by one: the eighth value, timeTokenBegin, goes from 50364 to 50365. In each row
    // the vocabulary size is that value plus 1501.
    const std::vector<Case> cases = {
        {"whisper-en-tokenizer", {50256, 50258, 50361, 50362, 50256, 50360, 50257, 50363, 50358, 50357, 220}, 99, 51864},
        {"whisper-multilingual-tokenizer", {50257, 50259, 50362, 50363, 50257, 50361, 50258, 50364, 50359, 50358, 220}, 99,
         51865},
        {"whisper-v3-tokenizer", {50257, 50259, 50363, 50364, 50257, 50362, 50258, 50365, 50360, 50359, 220}, 100, 51866},
    };
    for (const auto& testCase : cases) {
        const auto& tokenizer = TokenizerFixtures::wrapper(testCase.fixture);
        EXPECT_EQ(tokenizer.specialTokens(), testCase.expected) << testCase.fixture;
        EXPECT_EQ(tokenizer.allLanguageTokens().size(), testCase.languageCount) << testCase.fixture;
        EXPECT_EQ(tokenizer.vocabularySize(), testCase.vocabularySize) << testCase.fixture;
    }
}

TEST(WhisperTokenizerWrapper, LanguageTokensIncludeCantoneseOnlyWhenKnown) {
    const auto& multilingual = TokenizerFixtures::wrapper("whisper-multilingual-tokenizer");
    const auto& v3 = TokenizerFixtures::wrapper("whisper-v3-tokenizer");
    EXPECT_EQ(multilingual.convertTokenToId("<|yue|>"), std::nullopt);
    // The 100 language tokens run from 50259 to 50259 + 99 = 50358, the last being Cantonese. In
    // the multilingual vocabulary 50358 is a special token instead, so the set has to come from
    // the vocabulary.
    EXPECT_TRUE(v3.allLanguageTokens().count(50358));
    EXPECT_TRUE(v3.allLanguageTokens().count(50259));  // <|en|>
    EXPECT_FALSE(v3.allLanguageTokens().count(v3.specialTokens().transcribeToken));
}

TEST(WhisperTokenizerWrapper, UnknownSpecialTokensFallBack) {
    // A vocabulary of the 256 byte symbols and one end token only.
    Platform::Tokenizers::TokenizerData data;
    // The counter is an int because an unsigned char would wrap at 255 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        data.vocabulary.insert(Platform::Tokenizers::ByteLevelAlphabet::shared().symbol(static_cast<unsigned char>(byte)), byte);
    }
    data.addedTokens.push_back({256, "<|endoftext|>", true});
    Platform::Tokenizers::TokenizerConfig config;
    config.tokenizerClass = "WhisperTokenizer";
    const WhisperTokenizerWrapper tokenizer(std::make_shared<const Platform::Tokenizers::BpeTokenizer>(config, data, true),
                                            std::nullopt);
    // A default SpecialTokens already holds the fallback ids. The end token is the one found here,
    // and the start of the special range follows it to 256.
    SpecialTokens expected;
    expected.endToken = 256;
    expected.specialTokenBegin = 256;
    EXPECT_EQ(tokenizer.specialTokens(), expected);
    // The fallback id stands even though this vocabulary has just 257 entries.
    EXPECT_EQ(tokenizer.specialTokens().noSpeechToken, 50362);
    EXPECT_TRUE(tokenizer.allLanguageTokens().empty());
}

TEST(WhisperTokenizerWrapper, ForwardsEncodingAndLookups) {
    const auto& tokenizer = TokenizerFixtures::wrapper("whisper-en-tokenizer");
    EXPECT_EQ(tokenizer.encode(" Hello world"), (std::vector<int>{18435, 995}));
    EXPECT_EQ(tokenizer.decode(std::vector<int>{50257, 18435, 995}), "<|startoftranscript|> Hello world");
    // Lookups return the raw vocabulary entry, where Ġ stands for a leading space; decode turns it
    // back into a space.
    EXPECT_EQ(tokenizer.convertIdToToken(995), "Ġworld");
    EXPECT_EQ(tokenizer.tokenizerFolder(), TokenizerFixtures::folder("whisper-en-tokenizer"));
}

TEST(SpecialTokenText, TrimsDelimitersFromBothEnds) {
    // Delimiters inside the text stay, as in a<|b. At the ends they go whichever way round they
    // stand, so |>x<| gives x.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<|en|>", "en"}, {"<|0.00|>", "0.00"}, {"plain", "plain"}, {"<||>", ""}, {"a<|b", "a<|b"}, {"|>x<|", "x"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(trimmingSpecialTokenCharacters(text), expected) << text;
}

TEST(Constants, LanguageTableHoldsEveryNameAndCode) {
    EXPECT_EQ(Constants::languages().size(), 112u);
    EXPECT_EQ(Constants::languageCodes().size(), 100u);
    EXPECT_TRUE(Constants::languageCodes().count("yue"));
    EXPECT_TRUE(Constants::languageCodes().count("haw"));
    EXPECT_EQ(Platform::Text::codePointCount(Constants::defaultPrependPunctuations), 9u);
    EXPECT_EQ(Platform::Text::codePointCount(Constants::defaultAppendPunctuations), 17u);
    // A set drops duplicates, so equal sizes show that no model is listed twice.
    const std::set<std::string> knownModels(Constants::knownModels().begin(), Constants::knownModels().end());
    EXPECT_EQ(knownModels.size(), Constants::knownModels().size());
    EXPECT_EQ(Constants::knownModels().size(), 22u);
    EXPECT_EQ(Constants::knownModels().front(), "openai_whisper-base");
    EXPECT_EQ(Constants::knownModels().back(), "openai_whisper-large-v3-v20240930_turbo");
}

}  // namespace
