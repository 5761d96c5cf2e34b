#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// The tokenizer's text of 64-bit token ids (every vocabulary id fits the tokenizer's int).
std::string decodedText(const WhisperTokenizer& tokenizer, std::span<const std::int64_t> tokens);

// A language token's code: its text without the special-token delimiters ("<|fr|>" → "fr").
std::string languageCode(const WhisperTokenizer& tokenizer, std::int64_t token);

}  // namespace Sablon
