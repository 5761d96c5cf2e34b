#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

using TokenDecoder = std::function<std::string(std::span<const int>)>;

// Languages written without spaces between words.
bool splitsOnUnicodeBoundaries(const std::optional<std::string>& languageCode);

// Groups tokens into the smallest runs that decode to whole characters. A replacement character
// closes a group only when the full text has it at that place too (it is real, not a cut sequence).
WordTokens splitTokensOnUnicode(std::span<const int> tokens, const TokenDecoder& decode);

// Joins character groups into words that start at a space, a special token or a lone punctuation mark.
WordTokens splitTokensOnSpaces(std::span<const int> tokens, const TokenDecoder& decode, int specialTokenBegin);

}  // namespace Sablon
