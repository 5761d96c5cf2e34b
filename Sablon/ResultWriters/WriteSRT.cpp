/*
 * Joins the cues of subtitleCues into one SubRip text, numbered from 1 across segments, so a split
 * segment takes several numbers.
 */
#include "Sablon/ResultWriters/WriteSRT.hpp"

#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::string WriteSRT::contents(const TranscriptionResult& result, const std::optional<Options>& options) const {
    std::string text;
    int index = 1;
    for (const auto& cue : subtitleCues(result.segments(), SubtitleLayout::fromOptions(options))) text += formatSegment(index++, cue.start, cue.end, cue.text);
    return text;
}

}  // namespace Sablon
