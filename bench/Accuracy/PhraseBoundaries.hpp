#pragma once

#include <cstddef>
#include <vector>

#include "SablonRun.hpp"
#include "SpeechSet.hpp"

namespace bench::accuracy {

// How far the word times put the phrases' starts and ends from where they are in the audio. A
// boundary counts when the phrase's first (or last) word was heard as that word.
struct BoundaryErrors {
    std::size_t boundaries = 0;  // two a phrase
    std::size_t measured = 0;
    double meanSeconds = 0;
    double medianSeconds = 0;
    double p90Seconds = 0;
    double worstSeconds = 0;
};

BoundaryErrors phraseBoundaryErrors(const std::vector<TimedPhrase>& phrases, const std::vector<TimedWord>& words);

}  // namespace bench::accuracy
