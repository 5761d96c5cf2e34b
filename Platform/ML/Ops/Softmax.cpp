#include "Platform/ML/Ops/Softmax.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/VectorMath.hpp"

namespace Platform::ML::Ops {

void softmax(float* values, std::int64_t rows, std::int64_t width) {
    for (std::int64_t r = 0; r < rows; ++r) {
        auto* row = values + r * width;
        const float largest = *std::max_element(row, row + width);
        for (std::int64_t i = 0; i < width; ++i) row[i] -= largest;
        Primitives::exponential(row, row, width);
        float sum = 0.0f;
        for (std::int64_t i = 0; i < width; ++i) sum += row[i];
        const float scale = 1.0f / sum;
        for (std::int64_t i = 0; i < width; ++i) row[i] *= scale;
    }
}

}  // namespace Platform::ML::Ops
