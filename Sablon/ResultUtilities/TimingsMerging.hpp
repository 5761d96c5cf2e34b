#pragma once

#include <vector>

#include "Sablon/Models/TranscriptionTimings.hpp"

namespace Sablon {

// The timings of several chunks of one recording as one run: earliest clocks, largest load times,
// summed durations and counts, and a full pipeline no longer than the wall-clock span of the
// chunks. Every field of an empty list is 0.
TranscriptionTimings mergedTimings(const std::vector<TranscriptionTimings>& timings);

}  // namespace Sablon
