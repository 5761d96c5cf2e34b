#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/TextDecoder/HeadAlignmentWeights.hpp"

namespace Sablon {

// The text-to-frame matrix that word timing warps, from each head's weights over a forced sequence:
// every head restricted to the `frames` frames that hold audio and renormalised over them, standardised
// along the tokens (the frames every token attends to stand out no more), smoothed along time by a
// median of `medianWidth` frames and averaged over the heads. Gives the rows [firstRow, endRow) as a
// float32 [rows, frames] array. Throws std::out_of_range for rows or frames the weights lack.
Platform::ML::MultiArray normalisedAlignmentMatrix(const HeadAlignmentWeights& weights, std::int64_t firstRow,
                                                   std::int64_t endRow, std::int64_t frames, int medianWidth = 7);

// A median of `width` values around each, the ends mirrored (the edge value not repeated); rows no
// longer than half the width stay as they are.
void medianFilter(std::vector<float>& row, int width);

}  // namespace Sablon
