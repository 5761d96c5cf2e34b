/*
 * Applies the softmax kernel to each row in place, with rows exactly `width` values apart.
 */
#include "Platform/ML/Ops/Softmax.hpp"

#include "Platform/ML/Primitives/VectorMath.hpp"

namespace Platform::ML::Ops {

void softmax(float* values, std::int64_t rows, std::int64_t width) {
    for (std::int64_t r = 0; r < rows; ++r) {
        Primitives::softmax(values + r * width, width);
    }
}

}  // namespace Platform::ML::Ops
