#pragma once

#include <cstdint>

namespace Platform::ML::Ops {

// Normalises each of `rows` rows of `width` values to zero mean and unit variance (epsilon 1e-5, as
// in Whisper), then applies gain and bias. `input` and `output` may be the same.
void layerNorm(const float* input, float* output, std::int64_t rows, std::int64_t width, const float* gain,
               const float* bias);

}  // namespace Platform::ML::Ops
