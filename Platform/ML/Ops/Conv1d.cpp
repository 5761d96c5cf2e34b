/*
 * Performs a kernel-3 convolution as matrix products over a padded, time-major signal. The weight
 * is first rearranged so that, for each output channel, the weights of one tap lie together in the
 * order of a signal row. The bias is then copied into the output and the products are added on
 * top. The single-precision form runs one product per tap, the bfloat16 form a single product over
 * three rows at once, with panels built from the same rearranged weight.
 */
#include "Platform/ML/Ops/Conv1d.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Gemm.hpp"

namespace Platform::ML::Ops {

namespace {

constexpr std::int64_t kernel = 3;

}  // namespace

std::vector<Float16> conv1dKernel3TapMajor(const Float16* weight, std::int64_t outChannels, std::int64_t channels) {
    std::vector<Float16> tapMajor(static_cast<std::size_t>(outChannels * kernel * channels));
    for (std::int64_t o = 0; o < outChannels; ++o) {
        for (std::int64_t c = 0; c < channels; ++c) {
            for (std::int64_t k = 0; k < kernel; ++k) {
                // With 80 channels, the weight of output 1, channel 5, tap 2 moves from (80 + 5) ·
                // 3 + 2 = 257 to (3 + 2) · 80 + 5 = 405.
                tapMajor[(o * kernel + k) * channels + c] = weight[(o * channels + c) * kernel + k];
            }
        }
    }
    return tapMajor;
}

void conv1dKernel3(const float* padded, std::int64_t length, std::int64_t stride, const float* tapMajorWeight,
                   std::int64_t channels, const float* bias, std::int64_t outChannels, float* output) {
    // Here `length` excludes the two padding rows: 3000 gives 3000 outputs at stride 1 and 1500 at
    // stride 2.
    const auto outLength = (length - 1) / stride + 1;
    for (std::int64_t t = 0; t < outLength; ++t) std::copy_n(bias, outChannels, output + t * outChannels);
    // One product per tap: BLAS wants a row stride of at least the depth, which the three overlapping
    // rows of a single product would not have.
    for (std::int64_t k = 0; k < kernel; ++k) {
        Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::yes, outLength, outChannels, channels, 1.0f,
                         padded + k * channels, stride * channels, tapMajorWeight + k * channels, kernel * channels,
                         1.0f, output, outChannels);
    }
}

Primitives::BFloat16Panels conv1dKernel3Panels(const std::vector<Float16>& tapMajorWeight, std::int64_t outChannels) {
    // Recovers 3 · channels from the size, so outChannels must be the non-zero count the weight
    // was rearranged with.
    const auto depth = static_cast<std::int64_t>(tapMajorWeight.size()) / outChannels;
    return Primitives::BFloat16Panels::fromTransposedHalves(tapMajorWeight.data(), outChannels, depth);
}

void conv1dKernel3(const float* padded, std::int64_t length, std::int64_t stride,
                   const Primitives::BFloat16Panels& weight, const float* bias, float* output,
                   std::vector<std::uint16_t>& scratch) {
    const auto channels = weight.depth() / kernel;
    const auto outChannels = weight.columns();
    const auto outLength = (length - 1) / stride + 1;
    for (std::int64_t t = 0; t < outLength; ++t) std::copy_n(bias, outChannels, output + t * outChannels);
    // Row t of the product is the signal from padded row t·stride on, three rows long.
    Primitives::gemmBFloat16(outLength, padded, stride * channels, weight, output, outChannels, true, scratch);
}

}  // namespace Platform::ML::Ops
