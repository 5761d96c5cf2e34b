/*
 * Builds WebVTT text from the header block and one timed block per subtitle cue.
 */
#include "Sablon/ResultWriters/WriteVTT.hpp"

#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::string WriteVTT::contents(const TranscriptionResult& result, const std::optional<Options>& options) const {
    auto layout = SubtitleLayout::fromOptions(options);
    // Set here because fromOptions leaves it false whatever the options hold.
    layout.escapeMarkup = true;
    std::string text = "WEBVTT\n\n";
    for (const auto& cue : subtitleCues(result.segments(), layout)) text += formatTiming(cue.start, cue.end, cue.text);
    return text;
}

}  // namespace Sablon
