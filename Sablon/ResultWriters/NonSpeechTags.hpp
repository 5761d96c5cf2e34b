#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

// Whisper writes sounds that are not speech as bracketed tags ("[BLANK_AUDIO]", "[MUSIC]"); text and
// subtitles, which people read, leave them out. A "[" that no "]" closes is text.

// The text without its tags, the space that stood before a tag kept once; "" when nothing but tags
// and space is left.
std::string withoutNonSpeechTags(std::string_view text);

// The spoken segments (TranscriptionUtilities::spokenSegments) as readers see them: tags out of their
// text and words, words that were only a tag dropped, segments left without words dropped.
std::vector<TranscriptionSegment> readableSegments(const std::vector<TranscriptionSegment>& segments);

}  // namespace Sablon
