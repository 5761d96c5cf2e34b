#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/ResultWriters/ResultWriting.hpp"

namespace Sablon {

struct SubtitleCue {
    float start = 0;
    float end = 0;
    std::string text;
};

// How subtitle text is shaped, from the writer options "maxLineWidth", "maxLineCount",
// "maxWordsPerLine" (int, at least 1) and "highlightWords" (bool).
struct SubtitleLayout {
    std::optional<int> maxLineWidth;
    std::optional<int> maxLineCount;
    std::optional<int> maxWordsPerLine;
    bool highlightWords = false;
    // "&", "<" and ">" of the text written as character references (WebVTT), so that a transcript's
    // own text is never read as markup; not an option.
    bool escapeMarkup = false;

    // Throws std::invalid_argument for a value of the wrong type or below 1.
    static SubtitleLayout fromOptions(const std::optional<ResultWriting::Options>& options);
};

// The spoken segments as cues, one per segment. Lines break before a word that would pass the line
// width (in characters) or the words per line; a segment with word times whose lines pass the line
// count is split into cues of that many lines, each timed by its words. With highlighting, each cue
// is repeated once per timed word, for the word's time, with that word underlined ("<u>word</u>");
// the plain cue fills the gaps between words.
std::vector<SubtitleCue> subtitleCues(const std::vector<TranscriptionSegment>& segments, const SubtitleLayout& layout);

}  // namespace Sablon
