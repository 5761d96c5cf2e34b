#include "Platform/ML/Ops/Embedding.hpp"

namespace Platform::ML::Ops {

void embedding(const Float16* tokens, const Float16* positions, std::int64_t width, std::int64_t token,
               std::int64_t position, float* out) {
    const auto* tokenRow = tokens + token * width;
    const auto* positionRow = positions + position * width;
    for (std::int64_t i = 0; i < width; ++i) out[i] = static_cast<float>(tokenRow[i]) + static_cast<float>(positionRow[i]);
}

}  // namespace Platform::ML::Ops
