#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"

namespace Platform::ML::Ops {

// Whisper's two input convolutions: kernel 3, padding 1, stride 1 or 2. Both forms below take a
// time-major signal `padded` of length + 2 rows of `channels`, the first and the last zero, so that the
// three rows under output t follow each other and no columns are copied; the output is outLength ×
// outChannels with outLength = (length - 1) / stride + 1, the bias added.

// A weight of outChannels × channels × 3 rearranged tap-major: outChannels × (3 · channels).
std::vector<Float16> conv1dKernel3TapMajor(const Float16* weight, std::int64_t outChannels, std::int64_t channels);

// Single-precision products with the tap-major weight.
void conv1dKernel3(const float* padded, std::int64_t length, std::int64_t stride, const float* tapMajorWeight,
                   std::int64_t channels, const float* bias, std::int64_t outChannels, float* output);

// The tap-major weight as the bfloat16 form below takes it.
Primitives::BFloat16Panels conv1dKernel3Panels(const std::vector<Float16>& tapMajorWeight, std::int64_t outChannels);

// Bfloat16 products (AVX512-BF16 only); `scratch` keeps the rounded rows.
void conv1dKernel3(const float* padded, std::int64_t length, std::int64_t stride,
                   const Primitives::BFloat16Panels& weight, const float* bias, float* output,
                   std::vector<std::uint16_t>& scratch);

}  // namespace Platform::ML::Ops
