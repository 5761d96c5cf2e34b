#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon::TranscriptionUtilities {

// What was said, as every output shows it. A segment's `text` holds its window's special tokens
// ("<|startoftranscript|><|0.00|> armies<|20.08|>") unless the options skipped them; what people
// read has only the words.

// The text without any special token ("<|...|>"); the rest, spaces included, as it was.
std::string withoutSpecialTokens(std::string_view text);

// The segments that hold words, each with its special tokens taken out of `text`; `tokens`, times
// and every other field stay as they were.
std::vector<TranscriptionSegment> spokenSegments(const std::vector<TranscriptionSegment>& segments);

// The result's text without special tokens and surrounding white space.
std::string spokenText(const TranscriptionResult& result);

// A copy of the result with spoken segments and spoken text.
TranscriptionResult spokenResult(const TranscriptionResult& result);

}  // namespace Sablon::TranscriptionUtilities
