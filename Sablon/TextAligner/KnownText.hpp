#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// One segment of a text known beforehand: a line, or a sentence of a line, with its tokens as the
// model would have decoded them (a space before the first word).
struct KnownSegment {
    std::string text;
    std::vector<std::int64_t> tokens;
};

// The text's segments: each non-empty line, split after every sentence's end (".", "!", "?", "…" and
// their CJK forms, with closing quotes or brackets). Throws TextAlignmentError for text that is not
// UTF-8 or holds nothing but white space.
std::vector<KnownSegment> knownSegments(std::string_view text, const WhisperTokenizer& tokenizer);

}  // namespace Sablon
