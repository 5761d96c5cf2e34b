#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// The token whose probability at the start-of-transcript position says the window holds no speech:
// "<|nospeech|>", or "<|nocaptions|>" as the English-only vocabularies name it. Nothing when the
// vocabulary has neither; the fixed fallback id would name another token there.
std::optional<std::int64_t> noSpeechToken(const WhisperTokenizer& tokenizer);

// Natural-log softmax of one step's [1, 1, V] logits (single or half precision), in single precision; suppressed
// tokens get −infinity.
std::vector<float> logSoftmax(const Platform::ML::MultiArray& logits);

}  // namespace Sablon
