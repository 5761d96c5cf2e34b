#pragma once

#include <cstdint>

namespace Platform::ML::Ops {

// Softmax of each of `rows` rows of `width` values, in place.
void softmax(float* values, std::int64_t rows, std::int64_t width);

}  // namespace Platform::ML::Ops
