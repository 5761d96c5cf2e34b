#include "Sablon/ResultWriters/WriteVTT.hpp"

#include "Sablon/ResultWriters/AtomicFile.hpp"
#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::string WriteVTT::write(const TranscriptionResult& result, const std::string& file,
                            const std::optional<Options>&) {
    const auto target = targetPath(file, ".vtt");
    std::string text = "WEBVTT\n\n";
    for (const auto& cue : subtitleCues(result.segments())) text += formatTiming(cue.start, cue.end, cue.text);
    writeAtomically(target, text);
    return fileURL(target);
}

}  // namespace Sablon
