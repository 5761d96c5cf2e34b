/*
 * Turns token ids into text through the tokenizer, narrowing them to its int type first;
 * languageCode decodes a single token this way and then trims the special-token delimiters.
 */
#include "Sablon/TextDecoder/TokenText.hpp"

#include <vector>

#include "Sablon/Tokenizer/SpecialTokenText.hpp"

namespace Sablon {

std::string decodedText(const WhisperTokenizer& tokenizer, std::span<const std::int64_t> tokens) {
    const std::vector<int> ids(tokens.begin(), tokens.end());
    return tokenizer.decode(ids);
}

std::string languageCode(const WhisperTokenizer& tokenizer, std::int64_t token) {
    const std::int64_t single[] = {token};
    return trimmingSpecialTokenCharacters(decodedText(tokenizer, single));
}

}  // namespace Sablon
