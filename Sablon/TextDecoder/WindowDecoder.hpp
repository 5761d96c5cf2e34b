#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// What one row of a decoder call gives. The arrays may be the window decoder's own, overwritten by its
// next call: a step's logits are filtered and sampled before the next step.
struct DecodedRow {
    Platform::ML::MultiArray logits;                        // [1, 1, V] float32
    std::optional<Platform::ML::MultiArray> alignment;      // [1, W] float16: the alignment heads' mean
    std::optional<Platform::ML::MultiArray> headAlignment;  // [heads, W] float16: each head's weights
};

// The decoder calls of one window for the sequences it follows at once, row by row, each row with its
// own key/value cache: the built-in runtime's typed session, or the model interface's features for a
// caller's own model (or a test's stand-in).
class WindowDecoder {
public:
    virtual ~WindowDecoder() = default;

    // Row r fed tokens[r] at `position` (one row per token, at most as many as there are rows), each
    // row's key and value kept there. Throws ZovozazOrezi decodingLogitsFailed when the model gives no
    // logits or no cache entries.
    virtual std::vector<DecodedRow> step(std::span<const std::int64_t> tokens, std::int64_t position) = 0;
    // Row 0 fed `token` at `position`, attending to the positions before it, no cache entry kept.
    virtual DecodedRow probe(std::int64_t token, std::int64_t position) = 0;
    // Row i continues row parents[i]; positions below `filledPositions` are the ones filled.
    virtual void reorder(std::span<const std::int64_t> parents, std::int64_t filledPositions) = 0;
};

}  // namespace Sablon
