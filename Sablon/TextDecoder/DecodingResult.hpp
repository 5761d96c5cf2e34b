#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionTimings.hpp"
#include "Sablon/TextDecoder/DecodingCache.hpp"
#include "Sablon/TextDecoder/DecodingFallback.hpp"

namespace Sablon {

// What decoding one window gives: the tokens from the start of transcript to the end token, their
// log probabilities, the text, the window's language, the repetition and confidence figures, the
// decoder's cache, timings and the retry verdict.
struct DecodingResult {
    std::string language;
    std::map<std::string, float> languageProbs;
    std::vector<std::int64_t> tokens;
    // One single-entry map {token: log probability} per token.
    std::vector<std::map<std::int64_t, float>> tokenLogProbs;
    // The tokenizer's text of `tokens`, special tokens included.
    std::string text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float temperature = 0;
    float compressionRatio = 0;
    std::optional<DecodingCache> cache;
    std::optional<TranscriptionTimings> timings;
    std::optional<DecodingFallback> fallback;

    static DecodingResult emptyResults() { return {}; }
};

}  // namespace Sablon
