/*
 * Checks encoding, decoding and lookups in both directions against one fixture vocabulary, through
 * a tokenizer the tests share. The expected ids are literal numbers and hold for that vocabulary
 * alone. Round trips compare whole strings, so a byte lost from an accent, an emoji or a run of
 * white space fails them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"

using namespace Platform::Tokenizers;

namespace {

const std::filesystem::path fixtures = FENDRAL_FIXTURES;

const BpeTokenizer& englishTokenizer() {
    // Built on the first call and then reused, so the vocabulary is read once per process. The
    // folder must hold a configuration, as the optional is dereferenced unchecked.
    static const BpeTokenizer tokenizer = [] {
        const auto folder = fixtures / "whisper-en-tokenizer";
        return BpeTokenizer(*readTokenizerConfig(folder), readTokenizerData(folder), true);
    }();
    return tokenizer;
}

TEST(BpeTokenizer, EncodesKnownText) {
    EXPECT_EQ(englishTokenizer().encode(" Hello world"), (std::vector<int>{18435, 995}));
    // A special token written in the text becomes its one id, and the word after it encodes as it
    // would alone.
    EXPECT_EQ(englishTokenizer().encode("<|startoftranscript|> Hello"), (std::vector<int>{50257, 18435}));
}

TEST(BpeTokenizer, RoundTripsMixedText) {
    const std::vector<std::string> texts = {
        " Hello, world! It's 2024.",
        " Crème brûlée à la façon de Noël",
        " 你好，世界。日本語のテキスト",
        " Emoji 🎉👍🏽 and flags 🇫🇷",
        "  multiple   spaces\n\tand\r\nlines  ",
        "<|en|><|transcribe|> mixed <|0.00|>",
        "",
    };
    for (const auto& text : texts) {
        const auto ids = englishTokenizer().encode(text);
        EXPECT_EQ(englishTokenizer().decode(ids), text) << text;
    }
}

TEST(BpeTokenizer, DecodingACutCharacterGivesReplacement) {
    const auto ids = englishTokenizer().encode(" 🎉");
    ASSERT_GT(ids.size(), 1u);  // the emoji spans several byte-level tokens
    // Without the last token the emoji's four UTF-8 bytes are incomplete, so decoding must put
    // U+FFFD, the bytes EF BF BD, in their place.
    const auto head = englishTokenizer().decode(std::vector<int>(ids.begin(), ids.end() - 1));
    EXPECT_NE(head.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(englishTokenizer().decode(ids), " 🎉");
}

TEST(BpeTokenizer, LooksUpTokensAndIds) {
    const auto& tokenizer = englishTokenizer();
    EXPECT_EQ(tokenizer.convertTokenToId("<|endoftext|>"), 50256);
    EXPECT_EQ(tokenizer.convertTokenToId("ĠHello"), 18435);
    EXPECT_EQ(tokenizer.convertTokenToId("<|nosuchtoken|>"), std::nullopt);
    EXPECT_EQ(tokenizer.convertIdToToken(995), "Ġworld");
    EXPECT_EQ(tokenizer.convertIdToToken(50363), "<|0.00|>");
    EXPECT_EQ(tokenizer.convertIdToToken(-1), std::nullopt);
    EXPECT_EQ(tokenizer.convertIdToToken(1'000'000), std::nullopt);
}

}  // namespace
