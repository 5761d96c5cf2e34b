#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"

namespace Sablon {

// The decoder's alignment matrix has one row per position of its token list, the prompt included
// (row p + 1 for the token decoded at position p). The decoding result starts at the prompt's start of
// transcript, at row `firstResultRow`, and a segment's tokens may start anywhere in the result. This
// picks, for the segments' tokens in order, the row of each: the one-row-per-token matrix the word
// alignment reads. A segment whose tokens are not found in the result, in order, continues from the
// previous one.
Platform::ML::MultiArray segmentAlignmentRows(const Platform::ML::MultiArray& alignmentWeights,
                                              std::int64_t firstResultRow, std::span<const std::int64_t> resultTokens,
                                              const std::vector<TranscriptionSegment>& segments);

}  // namespace Sablon
