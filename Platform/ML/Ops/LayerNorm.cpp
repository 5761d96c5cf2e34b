/*
 * Normalises each row in three passes: the mean, the mean squared deviation, then the output.
 * Nothing is written until both sums are complete, which is what allows normalising in place.
 */
#include "Platform/ML/Ops/LayerNorm.hpp"

#include <cmath>

namespace Platform::ML::Ops {

void layerNorm(const float* input, float* output, std::int64_t rows, std::int64_t width, const float* gain,
               const float* bias) {
    constexpr float epsilon = 1e-5f;
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* x = input + r * width;
        auto* y = output + r * width;
        float sum = 0.0f;
        for (std::int64_t i = 0; i < width; ++i) sum += x[i];
        const float mean = sum / static_cast<float>(width);
        float squares = 0.0f;
        for (std::int64_t i = 0; i < width; ++i) squares += (x[i] - mean) * (x[i] - mean);
        // Epsilon sits inside the root, so a row of equal values is divided by about 0.003 rather
        // than by zero.
        const float scale = 1.0f / std::sqrt(squares / static_cast<float>(width) + epsilon);
        for (std::int64_t i = 0; i < width; ++i) y[i] = (x[i] - mean) * scale * gain[i] + bias[i];
    }
}

}  // namespace Platform::ML::Ops
