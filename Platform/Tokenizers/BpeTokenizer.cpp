/*
 * Ties the parts of the tokenizer together. Encoding cuts out the added tokens first, splits the
 * plain runs into pieces and hands those to the merge model, which appends to one id list.
 * Decoding collects the bytes of all ids and turns them into text at the end. Added tokens take
 * precedence over the vocabulary in both directions.
 */
#include "Platform/Tokenizers/BpeTokenizer.hpp"

#include <algorithm>
#include <array>

#include "Platform/Text/Utf8.hpp"
#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {
namespace {

// Classes whose tokenizer is a byte-level BPE this implementation reproduces exactly.
constexpr std::array supportedClasses = {
    std::string_view("WhisperTokenizer"), std::string_view("WhisperTokenizerFast"),
    std::string_view("GPT2Tokenizer"),    std::string_view("GPT2TokenizerFast"),
};

// Throws on a model or pre-tokenizer of another kind, and in strict mode on a missing or unlisted
// class. Returning the data lets the check run inside the constructor's initializer list, before
// the vocabulary is moved out.
TokenizerData& checked(const TokenizerConfig& config, TokenizerData& data, bool strict) {
    if (data.modelType != "BPE") throw TokenizerError("Unsupported tokenizer model: " + data.modelType);
    if (data.preTokenizerType != "ByteLevel") {
        throw TokenizerError("Unsupported pre-tokenizer: " + (data.preTokenizerType.empty() ? "none" : data.preTokenizerType));
    }
    if (strict) {
        if (!config.tokenizerClass) throw TokenizerError("The tokenizer configuration names no tokenizer class");
        if (std::find(supportedClasses.begin(), supportedClasses.end(), *config.tokenizerClass) == supportedClasses.end()) {
            throw TokenizerError("Unsupported tokenizer class: " + *config.tokenizerClass);
        }
    }
    return data;
}

void appendTokenBytes(std::string_view token, std::string& bytes) {
    const auto& alphabet = ByteLevelAlphabet::shared();
    // Maps a token's alphabet symbols back to raw bytes, so "Ġhi" yields " hi". A code point
    // outside the alphabet is kept as its own UTF-8.
    for (const char32_t codePoint : Text::codePoints(token)) {
        if (const auto byte = alphabet.byteOf(codePoint)) {
            bytes += static_cast<char>(*byte);
        } else {
            bytes += Text::encodeUtf8(codePoint);
        }
    }
}

}  // namespace

// The model is the first member, so the check in its initializer precedes all other construction.
// Just the vocabulary is moved from; the other fields remain usable.
BpeTokenizer::BpeTokenizer(const TokenizerConfig& config, TokenizerData data, bool strict)
    : model_(std::move(checked(config, data, strict).vocabulary), data.merges),
      addedTokens_(data.addedTokens),
      preTokenizer_(data.addPrefixSpace) {}

std::vector<int> BpeTokenizer::encode(std::string_view text) const {
    std::vector<int> ids;
    for (const auto& segment : addedTokens_.segment(text)) {
        if (segment.id) {
            ids.push_back(*segment.id);
            continue;
        }
        // Each plain run is split separately, so the prefix space option applies to every run,
        // also one that follows an added token.
        for (const auto& piece : preTokenizer_.split(segment.text)) model_.encodePiece(piece, ids);
    }
    return ids;
}

std::string BpeTokenizer::decode(std::span<const int> ids) const {
    std::string bytes;
    for (const int id : ids) {
        if (const auto content = addedTokens_.content(id)) {
            // Added tokens are stored as literal text, so they bypass the byte alphabet.
            bytes += *content;
        } else if (const auto token = model_.token(id)) {
            appendTokenBytes(*token, bytes);
        }
    }
    // Decoding waits until the bytes are joined because a character can span tokens: the two bytes
    // of "é", C3 A9, may come from two ids and are invalid apart.
    return Text::decodeUtf8Lossy(bytes);
}

std::optional<int> BpeTokenizer::convertTokenToId(std::string_view token) const {
    if (const auto id = addedTokens_.id(token)) return id;
    return model_.id(token);
}

// Vocabulary tokens come back in alphabet form, with "Ġ" for a space, unlike the output of decode.
std::optional<std::string> BpeTokenizer::convertIdToToken(int id) const {
    if (const auto content = addedTokens_.content(id)) return std::string(*content);
    if (const auto token = model_.token(id)) return std::string(*token);
    return std::nullopt;
}

}  // namespace Platform::Tokenizers
