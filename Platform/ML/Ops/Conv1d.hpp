#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"

namespace Platform::ML::Ops {

// One-dimensional convolution with kernel 3 and padding 1 (Whisper's two input convolutions).
// input: channels × length; weight: outChannels × channels × 3; output: outChannels × outLength with
// outLength = (length - 1) / stride + 1. `columns` is scratch that grows to channels·3 × outLength.
void conv1dKernel3(const float* input, std::int64_t channels, std::int64_t length, std::int64_t stride,
                   const float* weight, const float* bias, std::int64_t outChannels, float* output,
                   std::vector<float>& columns);

// The weights (outChannels × channels × 3) of the bfloat16 form below, taps outermost in the depth.
Primitives::BFloat16Panels conv1dKernel3Panels(const Float16* weight, std::int64_t outChannels, std::int64_t channels);

// The same convolution on a time-major signal with bfloat16 products (AVX512-BF16 only). `padded` holds
// length + 2 rows of the weight's channels, the first and the last zero, so that the three rows under
// output t follow each other and no columns are copied; output is outLength × outChannels. `scratch`
// keeps the rounded rows.
void conv1dKernel3(const float* padded, std::int64_t length, std::int64_t stride,
                   const Primitives::BFloat16Panels& weight, const float* bias, float* output,
                   std::vector<std::uint16_t>& scratch);

}  // namespace Platform::ML::Ops
