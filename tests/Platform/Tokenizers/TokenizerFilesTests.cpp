/*
 * Feeds tokenizer data through parsing and into the BpeTokenizer constructor, mostly from a small
 * JSON text built in memory and at the end from fixture folders. Good data must encode to known
 * ids. Damaged data must end in a TokenizerError, whichever of the two steps notices it. The
 * constructor's last argument turns on strict mode, which also checks the tokenizer class named by
 * the configuration.
 */
#include <gtest/gtest.h>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"

using namespace Platform::Tokenizers;

namespace {

// tokenizer.json text with the 256 byte symbols, "ab" made by one merge, and `extra` model fields.
std::string smallTokenizerJson(const std::string& merges, const std::string& modelType = "BPE", bool allBytes = true) {
    std::string vocab;
    for (int byte = 0; byte < 256; ++byte) {
        // Leaving out one symbol gives a vocabulary that cannot spell every byte, for the "missing
        // byte symbol" case.
        if (!allBytes && byte == 'z') continue;
        std::string symbol = ByteLevelAlphabet::shared().symbol(static_cast<unsigned char>(byte));
        // A bare quote or backslash would end or change the JSON string, so these two symbols are
        // escaped.
        if (symbol == "\"" || symbol == "\\") symbol = "\\" + symbol;
        vocab += "\"" + symbol + "\": " + std::to_string(byte) + ", ";
    }
    // Takes the first id after the byte symbols' 0 to 255, and ends the list without a trailing
    // comma.
    vocab += "\"ab\": 256";
    return R"({"added_tokens": [{"id": 257, "content": "<|end|>", "special": true}],
              "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": false},
              "model": {"type": ")" + modelType + R"(", "vocab": {)" + vocab + R"(}, "merges": [)" + merges + "]}}";
}

TokenizerConfig whisperConfig() {
    TokenizerConfig config;
    config.tokenizerClass = "WhisperTokenizer";
    return config;
}

TEST(TokenizerFiles, ReadsBothMergeForms) {
    // A merge may be one string with a space between its halves or an array of two strings.
    for (const std::string merges : {R"("a b")", R"(["a", "b"])"}) {
        const BpeTokenizer tokenizer(whisperConfig(), parseTokenizerData(smallTokenizerJson(merges)), true);
        // Each "a", "b" pair merges into 256, the added token is matched whole as 257, and the
        // last "a" has nothing to merge with, so it keeps its byte value 97 as id.
        EXPECT_EQ(tokenizer.encode("abab<|end|>a"), (std::vector<int>{256, 256, 257, 'a'})) << merges;
    }
}

TEST(TokenizerFiles, ReadsConfigurationTokensInBothForms) {
    // A special token may be a plain string or an object whose "content" holds the text; one that
    // is absent stays nullopt.
    const auto config = parseTokenizerConfig(
        R"({"tokenizer_class": "WhisperTokenizer", "bos_token": "<|endoftext|>", "eos_token": {"content": "<|eot|>"}})");
    EXPECT_EQ(config.tokenizerClass, "WhisperTokenizer");
    EXPECT_EQ(config.bosToken, "<|endoftext|>");
    EXPECT_EQ(config.eosToken, "<|eot|>");
    EXPECT_EQ(config.padToken, std::nullopt);
}

TEST(TokenizerFiles, BadDataIsATokenizerError) {
    struct Case {
        std::string name;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"truncated", smallTokenizerJson(R"("a b")").substr(0, 300)},
        {"not an object", "[1, 2, 3]"},
        {"no model", R"({"added_tokens": []})"},
        {"wrong model", smallTokenizerJson(R"("a b")", "WordPiece")},
        {"malformed merge", smallTokenizerJson(R"("ab")")},
        {"merge of unknown tokens", smallTokenizerJson(R"("q r")")},
        {"missing byte symbol", smallTokenizerJson(R"("a b")", "BPE", false)},
        {"negative id", R"({"model": {"type": "BPE", "vocab": {"a": -1}, "merges": []}})"},
        {"huge id", R"({"model": {"type": "BPE", "vocab": {"a": 2000000000}, "merges": []}})"},
    };
    for (const auto& testCase : cases) {
        // Parsing and construction share one expression because either may be the step that
        // refuses the data.
        EXPECT_THROW(BpeTokenizer(whisperConfig(), parseTokenizerData(testCase.json), true), TokenizerError)
            << testCase.name;
    }
}

TEST(TokenizerFiles, EveryTruncationIsATokenizerError) {
    const auto json = smallTokenizerJson(R"("a b")");
    // Lengths 0, 97, 194 and so on stay below the full size, so each text tried is a proper
    // prefix.
    for (std::size_t length = 0; length < json.size(); length += 97) {
        EXPECT_THROW(BpeTokenizer(whisperConfig(), parseTokenizerData(json.substr(0, length)), true), TokenizerError)
            << length;
    }
    // Only the final brace is missing here, and parsing alone must notice it.
    EXPECT_THROW(parseTokenizerData(json.substr(0, json.size() - 1)), TokenizerError);
}

TEST(TokenizerFiles, StrictModeRequiresAKnownTokenizerClass) {
    const auto data = parseTokenizerData(smallTokenizerJson(R"("a b")"));
    TokenizerConfig unknownClass;
    unknownClass.tokenizerClass = "T5Tokenizer";
    EXPECT_THROW(BpeTokenizer(unknownClass, data, true), TokenizerError);
    // A configuration that names no class is refused just like one that names an unknown class;
    // without strict mode the unknown class is accepted.
    EXPECT_THROW(BpeTokenizer(TokenizerConfig{}, data, true), TokenizerError);
    EXPECT_NO_THROW(BpeTokenizer(unknownClass, data, false));
}

TEST(TokenizerFiles, MissingFilesAreReported) {
    const auto folder = std::filesystem::temp_directory_path() / "no-such-tokenizer-folder";
    // A missing configuration is an ordinary answer, nullopt, but missing tokenizer data is an
    // error.
    EXPECT_EQ(readTokenizerConfig(folder), std::nullopt);
    EXPECT_THROW(readTokenizerData(folder), TokenizerError);
}

TEST(TokenizerFiles, ReadsEveryFixtureVocabulary) {
    struct Case {
        std::string fixture;
        int endOfText;
        int firstTimestamp;
    };
    // The ids shift between vocabularies, so code that uses them has to look them up by text
    // rather than assume one number.
    const std::vector<Case> cases = {
        {"whisper-en-tokenizer", 50256, 50363},
        {"whisper-multilingual-tokenizer", 50257, 50364},
        {"whisper-v3-tokenizer", 50257, 50365},
    };
    for (const auto& testCase : cases) {
        const auto folder = std::filesystem::path(FENDRAL_FIXTURES) / testCase.fixture;
        const BpeTokenizer tokenizer(*readTokenizerConfig(folder), readTokenizerData(folder), true);
        EXPECT_EQ(tokenizer.convertTokenToId("<|endoftext|>"), testCase.endOfText) << testCase.fixture;
        EXPECT_EQ(tokenizer.convertTokenToId("<|0.00|>"), testCase.firstTimestamp) << testCase.fixture;
        // Timestamps advance by 0.02 s per id, so 1500 ids after "<|0.00|>" comes 1500 * 0.02 =
        // 30.00.
        EXPECT_EQ(tokenizer.convertIdToToken(testCase.firstTimestamp + 1500), "<|30.00|>") << testCase.fixture;
        const std::string text = " Grüße aus Köln, 東京 und 🎉!";
        EXPECT_EQ(tokenizer.decode(tokenizer.encode(text)), text) << testCase.fixture;
    }
}

}  // namespace
