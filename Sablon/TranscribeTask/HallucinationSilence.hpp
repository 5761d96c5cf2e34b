#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

// Where a window with word times stands, in seconds of the audio, for the hallucination rule.
struct WindowTimes {
    float start = 0;
    float end = 0;             // the end of the window's audio
    float contentEnd = 0;      // the end of the audio being transcribed
    float lastSpeech = 0;      // the end of the last word before this window
    bool endsWithSingleTimestamp = false;
};

// What the rule leaves of a window: its segments and where the next window starts, in samples.
struct HallucinationCut {
    std::vector<TranscriptionSegment> segments;
    std::int64_t seek = 0;
};

// The published rule for text made up in silence, for windows with word times: a segment whose first
// eight words are mostly improbable (below 0.15), very short or very long is taken for a
// hallucination, and dropped with what follows it when more than `threshold` seconds of silence (or
// further hallucination) surround it; a window whose first such segment follows a longer gap starts
// again at that gap, and a window ending in text stops at its last word when more than `threshold`
// seconds remain. `seek` and `segmentSize` are the window's; `nextSeek` where it would go on.
HallucinationCut cutHallucinations(std::vector<TranscriptionSegment> segments, float threshold, const WindowTimes& times,
                                   std::int64_t seek, std::int64_t segmentSize, std::int64_t nextSeek);

}  // namespace Sablon
