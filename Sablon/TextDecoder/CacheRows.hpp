#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Sablon/TextDecoder/DecodingInputs.hpp"

namespace Sablon {

// The key/value caches of the sequences a search decodes at once, by row: row 0 is the decoder inputs'
// own cache (holding the prompt's entries), the others the inputs' search caches. A sequence that
// continues its parent keeps the parent's row; only a parent's second and later continuations copy its
// filled positions into rows nobody continues, so re-ranking copies no cache that is not shared.
class CacheRows {
public:
    // Throws MLMultiArrayCreationError when a row cannot be allocated.
    CacheRows(DecodingInputs& inputs, std::int64_t rows);

    Platform::ML::MultiArray& keys(std::int64_t row);
    Platform::ML::MultiArray& values(std::int64_t row);

    // The row of each continuation, given the row of its parent; positions below `filledPositions` of
    // a parent's row are copied where a second continuation needs them.
    std::vector<std::int64_t> assign(std::span<const std::int64_t> parentRows, std::int64_t filledPositions);

private:
    void copyFilled(std::int64_t from, std::int64_t to, std::int64_t filledPositions);

    DecodingInputs& inputs_;
    std::int64_t rows_;
};

}  // namespace Sablon
