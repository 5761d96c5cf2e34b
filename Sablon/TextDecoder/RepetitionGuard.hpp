#pragma once

#include <cstdint>
#include <span>

namespace Sablon {

// Whether `tokens` end in a loop: one run of 1 to 16 tokens repeated back to back at least 4 times
// over 32 tokens or more ("2/2/2/2/…", "A-A-A-…"). Speech that repeats itself does so far more briefly.
bool endsInRepetitionLoop(std::span<const std::int64_t> tokens);

}  // namespace Sablon
