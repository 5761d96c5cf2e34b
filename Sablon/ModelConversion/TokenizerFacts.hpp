#pragma once

#include <cstdint>
#include <filesystem>

#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Sablon::ModelConversion {

// What a model needs to know of its tokenizer: the vocabulary size and the prompt's special tokens.
struct TokenizerFacts {
    std::int64_t vocabularySize = 0;
    std::int64_t endOfText = 50257;
    Platform::ML::Whisper::WhisperPromptTokens prompt;

    // Reads `tokenizer.json` in `directory`. Throws std::runtime_error naming the file when it cannot be
    // read or lacks a Whisper special token.
    static TokenizerFacts read(const std::filesystem::path& directory);
};

// The English-only vocabulary has this size; every multilingual one is larger.
inline constexpr std::int64_t englishOnlyVocabularySize = 51864;

}  // namespace Sablon::ModelConversion
