#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// A prompt's or prefix's text as the decoder reads it: encoded after a space, as text that follows
// earlier speech, without the special tokens the tokenizer may add.
std::vector<std::int64_t> textTokens(const WhisperTokenizer& tokenizer, const std::string& text);

}  // namespace Sablon
