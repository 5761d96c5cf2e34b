#include "Sablon/ResultWriters/WriteVTT.hpp"

#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::string WriteVTT::contents(const TranscriptionResult& result, const std::optional<Options>& options) const {
    std::string text = "WEBVTT\n\n";
    for (const auto& cue : subtitleCues(result.segments(), SubtitleLayout::fromOptions(options))) text += formatTiming(cue.start, cue.end, cue.text);
    return text;
}

}  // namespace Sablon
