#pragma once

#include <span>
#include <vector>

#include "Sablon/Models/WordTiming.hpp"

namespace Sablon {

// How loud the words of a recording are, to tell a word the warping put on speech from one it put on
// silence: the warping places every word of the text somewhere, also where the text goes on and the
// audio pauses (a long pause inside a window, a window of silence).
class SpeechLevel {
public:
    // The RMS of the loudest 10-ms frame within the word and 0.15 s around it, of samples that start at `offsetSeconds`.
    static float loudness(std::span<const float> samples, float offsetSeconds, const WordTiming& word);
    // The RMS of the loudest 10-ms frame of the samples.
    static float loudness(std::span<const float> samples);

    // The least loudness of a word that is heard: a tenth of the median of the words heard so far, or
    // of `peak` (the window's loudest frame) before any.
    float quietestHeard(float peak) const;
    void addHeard(float wordLoudness) { heard_.push_back(wordLoudness); }

private:
    std::vector<float> heard_;
};

}  // namespace Sablon
