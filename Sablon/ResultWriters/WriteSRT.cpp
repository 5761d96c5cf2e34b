#include "Sablon/ResultWriters/WriteSRT.hpp"

#include "Sablon/ResultWriters/AtomicFile.hpp"
#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::string WriteSRT::write(const TranscriptionResult& result, const std::string& file,
                            const std::optional<Options>&) {
    const auto target = targetPath(file, ".srt");
    std::string text;
    int index = 1;
    for (const auto& cue : subtitleCues(result.segments())) text += formatSegment(index++, cue.start, cue.end, cue.text);
    writeAtomically(target, text);
    return fileURL(target);
}

}  // namespace Sablon
