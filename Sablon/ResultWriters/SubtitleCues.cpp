#include "Sablon/ResultWriters/SubtitleCues.hpp"

namespace Sablon {

std::vector<SubtitleCue> subtitleCues(const std::vector<TranscriptionSegment>& segments) {
    std::vector<SubtitleCue> cues;
    for (const auto& segment : segments) {
        if (segment.words && !segment.words->empty()) {
            for (const auto& word : *segment.words) cues.push_back({word.start, word.end, word.word});
        } else {
            cues.push_back({segment.start, segment.end, segment.text});
        }
    }
    return cues;
}

}  // namespace Sablon
