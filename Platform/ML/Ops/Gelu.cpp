#include "Platform/ML/Ops/Gelu.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/VectorMath.hpp"

namespace Platform::ML::Ops {

void gelu(float* values, std::int64_t count) {
    constexpr std::int64_t block = 256;
    constexpr float inverseSqrt2 = 0.70710678118654752f;
    float erfs[block];
    for (std::int64_t start = 0; start < count; start += block) {
        const auto length = std::min(block, count - start);
        auto* x = values + start;
        for (std::int64_t i = 0; i < length; ++i) erfs[i] = x[i] * inverseSqrt2;
        Primitives::errorFunction(erfs, erfs, length);
        for (std::int64_t i = 0; i < length; ++i) x[i] = 0.5f * x[i] * (1.0f + erfs[i]);
    }
}

}  // namespace Platform::ML::Ops
