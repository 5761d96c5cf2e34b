#pragma once

#include <cstdint>
#include <vector>

#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// The tokens of symbols and bracketed tags that caption sounds rather than speech ("[", " (", "♪",
// " --"), found in the tokenizer's own vocabulary: a symbol counts when it encodes as one token,
// alone or after a space; a musical sign by its first token either way. Sorted, without repeats.
std::vector<std::int64_t> nonSpeechTokens(const WhisperTokenizer& tokenizer);

}  // namespace Sablon
