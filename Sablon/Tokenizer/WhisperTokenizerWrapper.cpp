/*
 * Puts a BPE tokenizer behind the interface the engine uses, passing encoding, decoding and id
 * lookups straight through. Construction looks up the special-token and language ids once, and
 * they stay fixed afterwards. Word splitting decodes the text part of the input, detects its
 * dominant language, and hands the complete token list to one of two splitters, which decode
 * through the same tokenizer.
 */
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

#include <algorithm>

#include "Platform/Text/LanguageRecognizer.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Tokenizer/WordSplitting.hpp"

namespace Sablon {

// The initializers depend on member order: specialTokens_ is resolved through tokenizer_, and
// allLanguageTokens_ compares ids with specialTokens_.specialTokenBegin. Reordering the members
// would read one before it is set. The tokenizer must not be null, because it is already called
// here.
WhisperTokenizerWrapper::WhisperTokenizerWrapper(std::shared_ptr<const Platform::Tokenizers::BpeTokenizer> tokenizer,
                                                 std::optional<std::filesystem::path> tokenizerFolder,
                                                 std::optional<std::filesystem::path> sourceFolder)
    : tokenizer_(std::move(tokenizer)),
      tokenizerFolder_(std::move(tokenizerFolder)),
      sourceFolder_(std::move(sourceFolder)),
      specialTokens_(resolveSpecialTokens()),
      allLanguageTokens_(resolveLanguageTokens()) {}

std::vector<int> WhisperTokenizerWrapper::encode(std::string_view text) const { return tokenizer_->encode(text); }

std::string WhisperTokenizerWrapper::decode(std::span<const int> tokens) const { return tokenizer_->decode(tokens); }

std::optional<int> WhisperTokenizerWrapper::convertTokenToId(std::string_view token) const {
    return tokenizer_->convertTokenToId(token);
}

std::optional<std::string> WhisperTokenizerWrapper::convertIdToToken(int id) const {
    return tokenizer_->convertIdToToken(id);
}

SpecialTokens WhisperTokenizerWrapper::resolveSpecialTokens() const {
    // Starts from the fallback ids; each token the vocabulary knows replaces its fallback.
    SpecialTokens tokens;
    const auto resolve = [&](int& field, std::string_view text) {
        if (const auto id = tokenizer_->convertTokenToId(text)) field = *id;
    };
    resolve(tokens.endToken, "<|endoftext|>");
    resolve(tokens.englishToken, "<|en|>");
    resolve(tokens.noSpeechToken, "<|nospeech|>");
    resolve(tokens.noTimestampsToken, "<|notimestamps|>");
    // Looks up the same text as endToken. Ids below this one are treated as text, ids from it
    // upward as special.
    resolve(tokens.specialTokenBegin, "<|endoftext|>");
    resolve(tokens.startOfPreviousToken, "<|startofprev|>");
    resolve(tokens.startOfTranscriptToken, "<|startoftranscript|>");
    resolve(tokens.timeTokenBegin, "<|0.00|>");
    resolve(tokens.transcribeToken, "<|transcribe|>");
    resolve(tokens.translateToken, "<|translate|>");
    resolve(tokens.whitespaceToken, " ");
    return tokens;
}

std::set<int> WhisperTokenizerWrapper::resolveLanguageTokens() const {
    std::set<int> ids;
    for (const auto& [name, code] : Constants::languages()) {
        const auto id = tokenizer_->convertTokenToId("<|" + code + "|>");
        // A language missing from the vocabulary is skipped, and so is an id that is not above
        // specialTokenBegin. Names that share a code add one id, since the set drops duplicates.
        if (id && *id > specialTokens_.specialTokenBegin) ids.insert(*id);
    }
    return ids;
}

WordTokens WhisperTokenizerWrapper::splitToWordTokens(std::span<const int> tokenIds) const {
    const TokenDecoder decoder = [this](std::span<const int> tokens) { return tokenizer_->decode(tokens); };
    // Special tokens are filtered out for language detection only; markers such as <|en|> would
    // distort it. The splitters still get all of tokenIds.
    std::vector<int> textTokens;
    std::copy_if(tokenIds.begin(), tokenIds.end(), std::back_inserter(textTokens),
                 [&](int token) { return token < specialTokens_.specialTokenBegin; });
    if (splitsOnUnicodeBoundaries(Platform::Text::dominantLanguage(decode(textTokens)))) {
        return splitTokensOnUnicode(tokenIds, decoder);
    }
    return splitTokensOnSpaces(tokenIds, decoder, specialTokens_.specialTokenBegin);
}

}  // namespace Sablon
