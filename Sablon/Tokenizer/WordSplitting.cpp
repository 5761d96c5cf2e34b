/*
 * Groups token ids into words by decoding them piece by piece. The first pass closes a group as
 * soon as its tokens decode to whole characters. The second pass merges those groups at spaces,
 * special tokens and lone punctuation, so it builds on the first.
 */
#include "Sablon/Tokenizer/WordSplitting.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/Text/CharacterClasses.hpp"
#include "Platform/Text/Utf8.hpp"

namespace Sablon {
namespace {

using Platform::Text::codePoints;
using Platform::Text::replacementCharacter;

// Surrounding spaces are ignored, so " ," counts, while "..." does not because it has three code
// points. Empty text gives false.
bool isLonePunctuation(const std::string& text) {
    const auto characters = codePoints(Platform::Text::trimmingHorizontalWhitespace(text));
    return characters.size() == 1 && Platform::Text::isPunctuation(characters.front());
}

}  // namespace

bool splitsOnUnicodeBoundaries(const std::optional<std::string>& languageCode) {
    static constexpr std::array<std::string_view, 6> codes = {"zh", "ja", "th", "lo", "my", "yue"};
    // The match is exact, and a missing language gives false, which leads to splitting on spaces.
    return languageCode && std::find(codes.begin(), codes.end(), *languageCode) != codes.end();
}

WordTokens splitTokensOnUnicode(std::span<const int> tokens, const TokenDecoder& decode) {
    // Positions count code points: grapheme clusters could merge across a group boundary.
    const auto fullText = codePoints(decode(tokens));
    WordTokens result;
    std::vector<int> group;
    std::size_t offset = 0;
    for (const int token : tokens) {
        group.push_back(token);
        auto text = decode(group);
        const auto characters = codePoints(text);
        const auto replacement = characters.find(replacementCharacter);
        // Suppose two tokens each hold half of "é". The first alone decodes to a replacement
        // character, but the full text has "é" at that offset, so the group stays open until the
        // second token completes it. Only the first replacement character in the group is checked.
        const bool whole = replacement == std::u32string::npos ||
                           (offset + replacement < fullText.size() && fullText[offset + replacement] == replacementCharacter);
        if (!whole) continue;
        result.words.push_back(std::move(text));
        result.wordTokens.push_back(std::move(group));
        // A moved-from vector has an unspecified state, so it is cleared before the next token is
        // added.
        group.clear();
        offset += characters.size();
    }
    return result;
}

WordTokens splitTokensOnSpaces(std::span<const int> tokens, const TokenDecoder& decode, int specialTokenBegin) {
    auto subwords = splitTokensOnUnicode(tokens, decode);
    WordTokens result;
    for (std::size_t index = 0; index < subwords.words.size(); ++index) {
        auto& subword = subwords.words[index];
        auto& subwordTokens = subwords.wordTokens[index];
        // The groups " Hel", "lo", ",", " world" become " Hello", ",", " world". A group after
        // punctuation without a space joins it, so " 3", ",", "5" gives " 3" and ",5". The empty
        // check comes first because the other branch needs a last word to extend.
        const bool startsWord = result.words.empty() || subwordTokens.front() >= specialTokenBegin ||
                                subword.starts_with(' ') || isLonePunctuation(subword);
        if (startsWord) {
            result.words.push_back(std::move(subword));
            result.wordTokens.push_back(std::move(subwordTokens));
        } else {
            result.words.back() += subword;
            result.wordTokens.back().insert(result.wordTokens.back().end(), subwordTokens.begin(), subwordTokens.end());
        }
    }
    return result;
}

}  // namespace Sablon
