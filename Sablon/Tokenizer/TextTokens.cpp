/*
 * Encodes text and keeps, in order, only the ids below specialTokenBegin, which removes special
 * tokens wherever they appear.
 */
#include "Sablon/Tokenizer/TextTokens.hpp"

namespace Sablon {

std::vector<std::int64_t> textTokens(const WhisperTokenizer& tokenizer, const std::string& text) {
    const auto begin = tokenizer.specialTokens().specialTokenBegin;
    std::vector<std::int64_t> tokens;
    for (const int token : tokenizer.encode(" " + text)) {
        if (token < begin) tokens.push_back(token);
    }
    return tokens;
}

}  // namespace Sablon
