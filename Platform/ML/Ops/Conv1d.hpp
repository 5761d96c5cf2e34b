#pragma once

#include <cstdint>
#include <vector>

namespace Platform::ML::Ops {

// One-dimensional convolution with kernel 3 and padding 1 (Whisper's two input convolutions).
// input: channels × length; weight: outChannels × channels × 3; output: outChannels × outLength with
// outLength = (length - 1) / stride + 1. `columns` is scratch that grows to channels·3 × outLength.
void conv1dKernel3(const float* input, std::int64_t channels, std::int64_t length, std::int64_t stride,
                   const float* weight, const float* bias, std::int64_t outChannels, float* output,
                   std::vector<float>& columns);

}  // namespace Platform::ML::Ops
