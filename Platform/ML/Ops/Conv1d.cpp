#include "Platform/ML/Ops/Conv1d.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Gemm.hpp"

namespace Platform::ML::Ops {

namespace {

constexpr std::int64_t kernel = 3;

}  // namespace

void conv1dKernel3(const float* input, std::int64_t channels, std::int64_t length, std::int64_t stride,
                   const float* weight, const float* bias, std::int64_t outChannels, float* output,
                   std::vector<float>& columns) {
    const auto outLength = (length - 1) / stride + 1;
    columns.resize(static_cast<std::size_t>(channels * kernel * outLength));
    // columns[(c·3 + k)][t] = input[c][t·stride + k - 1], zero outside the signal.
    for (std::int64_t c = 0; c < channels; ++c) {
        for (std::int64_t k = 0; k < kernel; ++k) {
            auto* row = columns.data() + (c * kernel + k) * outLength;
            const auto* source = input + c * length;
            for (std::int64_t t = 0; t < outLength; ++t) {
                const auto position = t * stride + k - 1;
                row[t] = position >= 0 && position < length ? source[position] : 0.0f;
            }
        }
    }
    for (std::int64_t o = 0; o < outChannels; ++o) {
        for (std::int64_t t = 0; t < outLength; ++t) output[o * outLength + t] = bias[o];
    }
    Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::no, outChannels, outLength, channels * kernel,
                     1.0f, weight, channels * kernel, columns.data(), outLength, 1.0f, output, outLength);
}

Primitives::BFloat16Panels conv1dKernel3Panels(const Float16* weight, std::int64_t outChannels, std::int64_t channels) {
    std::vector<Float16> tapMajor(static_cast<std::size_t>(outChannels * kernel * channels));
    for (std::int64_t o = 0; o < outChannels; ++o) {
        for (std::int64_t c = 0; c < channels; ++c) {
            for (std::int64_t k = 0; k < kernel; ++k) {
                tapMajor[(o * kernel + k) * channels + c] = weight[(o * channels + c) * kernel + k];
            }
        }
    }
    return Primitives::BFloat16Panels::fromTransposedHalves(tapMajor.data(), outChannels, kernel * channels);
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
