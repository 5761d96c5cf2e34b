#pragma once

#include <span>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

// Where a window's audio is loud enough to be speech, in 10 ms frames. The warping path has to place
// every frame in some word, so the pause after a phrase goes to its last word and the pause before it
// to its first; the signal itself tells where the speech stops and starts again.
class SpeechEdges {
public:
    // `samples` are the window's own, from `offsetSeconds` on. A window whose loud and quiet frames
    // differ by too little to tell speech from the rest marks every frame as speech.
    SpeechEdges(std::span<const float> samples, float offsetSeconds);

    // The segments with each word's edges moved to the speech: an edge in a quiet stretch moves inwards
    // to the first or last loud frame of the word; an edge inside speech moves outwards while the speech
    // lasts, no further than the neighbouring words and half a second. Segment starts and ends become
    // their first word's start and last word's end.
    void snapWords(std::vector<TranscriptionSegment>& segments) const;

    // Whether the window's loud and quiet frames differ as speech and pauses do; a window of silence or
    // of steady noise does not.
    bool hasPauses() const { return hasPauses_; }

    // Without word times: each segment's start and end, when in a quiet stretch, move inwards to its
    // first and last loud frame (after a long pause the timestamps often open the segment far too early).
    void snapSegments(std::vector<TranscriptionSegment>& segments) const;

private:
    bool isSpeech(std::ptrdiff_t frame) const;
    std::ptrdiff_t frameAt(float seconds) const;
    float secondsOf(std::ptrdiff_t frame) const;
    void snapWord(WordTiming& word) const;
    void widenStart(WordTiming& word, float earliest) const;
    void widenEnd(WordTiming& word, float latest) const;

    float offsetSeconds_;
    bool hasPauses_ = false;
    std::vector<bool> speech_;
};

}  // namespace Sablon
