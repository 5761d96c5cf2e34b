#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Sablon {

// Each alignment head's cross-attention weights over a forced token sequence: for head h, the row of
// the decoder call at position p over the encoder frames, at [(h · tokens + p) · frames].
struct HeadAlignmentWeights {
    std::int64_t heads = 0;
    std::int64_t tokens = 0;
    std::int64_t frames = 0;
    std::vector<float> weights{};

    std::span<float> row(std::int64_t head, std::int64_t position) {
        return std::span(weights).subspan(static_cast<std::size_t>((head * tokens + position) * frames),
                                          static_cast<std::size_t>(frames));
    }
    std::span<const float> row(std::int64_t head, std::int64_t position) const {
        return std::span(weights).subspan(static_cast<std::size_t>((head * tokens + position) * frames),
                                          static_cast<std::size_t>(frames));
    }
};

}  // namespace Sablon
