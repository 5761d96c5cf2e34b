#pragma once

#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

struct SubtitleCue {
    float start = 0;
    float end = 0;
    std::string text;
};

// One cue per word for segments with words, one cue per segment otherwise.
std::vector<SubtitleCue> subtitleCues(const std::vector<TranscriptionSegment>& segments);

}  // namespace Sablon
