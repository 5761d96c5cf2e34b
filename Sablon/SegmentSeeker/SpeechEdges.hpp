#pragma once

#include <cstddef>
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
    // lasts, no further than the neighbouring words and half a second. The last word's end moves out
    // over speech that stops within that half second; over speech that goes on, no further than
    // `decodedEnd`, where the next window would start (or its aligned end, when later): that speech is
    // the next window's. Segment starts and ends become their first word's start and last word's end.
    // No word starts before `earliest`, where the words of the window before ended: a window may start
    // inside their last sound.
    void snapWords(std::vector<TranscriptionSegment>& segments, float earliest, float decodedEnd) const;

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
    std::ptrdiff_t firstLoudFrame(std::ptrdiff_t from, std::ptrdiff_t end) const;
    std::ptrdiff_t loudEndBefore(std::ptrdiff_t end, std::ptrdiff_t first) const;
    std::ptrdiff_t startPastStraySound(std::ptrdiff_t loudFirst, std::ptrdiff_t loudEnd) const;
    std::ptrdiff_t endBeforeStraySound(std::ptrdiff_t loudFirst, std::ptrdiff_t loudEnd) const;
    void snapWord(WordTiming& word) const;
    void widenStart(WordTiming& word, float earliest) const;
    void widenEnd(WordTiming& word, float latest) const;
    void widenLastEnd(WordTiming& word, float decodedEnd) const;

    float offsetSeconds_;
    bool hasPauses_ = false;
    std::vector<bool> speech_;
};

}  // namespace Sablon
