/*
 * Writes a token's row as floats and then adds the position's row to it. The position row is
 * widened piece by piece through a small stack buffer, so the addition needs no heap memory. A
 * token table may be held as int8, panels or halves, and the first of these found is used.
 */
#include "Platform/ML/Ops/Embedding.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/HalfConversion.hpp"

namespace Platform::ML::Ops {

namespace {

void addPosition(const Float16* positions, std::int64_t width, std::int64_t position, float* out) {
    constexpr std::int64_t block = 256;
    float positionValues[block];
    for (std::int64_t start = 0; start < width; start += block) {
        const auto length = std::min(block, width - start);
        Primitives::widen(positions + position * width + start, positionValues, length);
        for (std::int64_t i = 0; i < length; ++i) out[start + i] += positionValues[i];
    }
}

}  // namespace

void embedding(const Float16* tokens, const Float16* positions, std::int64_t width, std::int64_t token,
               std::int64_t position, float* out) {
    Primitives::widen(tokens + token * width, out, width);
    addPosition(positions, width, position, out);
}

void embedding(const WeightMatrix& tokens, const Float16* positions, std::int64_t token, std::int64_t position,
               float* out) {
    if (tokens.int8) {
        tokens.int8->row(token, out);
    } else if (tokens.panels) {
        tokens.panels->row(token, out);
    } else {
        embedding(tokens.halves.data(), positions, tokens.columns, token, position, out);
        // The call above has already added the position, and falling through would add it a second
        // time.
        return;
    }
    addPosition(positions, tokens.columns, position, out);
}

}  // namespace Platform::ML::Ops
