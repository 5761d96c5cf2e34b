// Both forms of the convolution on a time-major padded signal against a double-precision sum.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/ML/Ops/Conv1d.hpp"

namespace {

using namespace Platform::ML;

// Runs every available form of a three-tap convolution over one synthetic signal and checks each
// output against a sum taken in double. The signal is stored one row per time step, with a row of
// zeros before and after it. The half-precision weights are first reordered by
// `conv1dKernel3TapMajor`, and both forms receive that order through the same `convolve`
// signature. The reference sum reads the weights in their original order, so a mistake in the
// reordering shows up as a wrong output too.
struct ConvolutionShape {
    std::int64_t channels, length, stride, outChannels;
};

// Single and few channels, odd and even lengths with both strides, outputs around the bfloat16 panels
// of 32 and blocks of 96 rows, and the first convolution of tiny.
const std::vector<ConvolutionShape> shapes{{1, 1, 1, 1},    {5, 7, 1, 33},    {5, 8, 2, 33},  {13, 31, 2, 40},
                                           {3, 193, 1, 2},  {7, 200, 2, 64},  {80, 3000, 1, 384}};

// A form of the convolution, and how far from the exact sum it may be, relative to the sum of |terms|.
struct Form {
    std::string name;
    bool available;
    // `padded` holds `length + 2` rows of `channels` values, while the shape's `length` counts the
    // signal alone. `output` must already have its full size, because the forms write through its
    // data pointer and don't resize it.
    std::function<void(const std::vector<float>& padded, const ConvolutionShape&, const std::vector<Float16>& tapMajor,
                       const std::vector<float>& bias, std::vector<float>& output)>
        convolve;
    double relativeError;
};

std::vector<Form> forms() {
    return {{"single precision", true,
             [](const auto& padded, const ConvolutionShape& shape, const auto& tapMajor, const auto& bias,
                auto& output) {
                 // Widening a half to a float is exact, so this form's error comes from its
                 // single-precision arithmetic alone.
                 const std::vector<float> weight(tapMajor.begin(), tapMajor.end());
                 Ops::conv1dKernel3(padded.data(), shape.length, shape.stride, weight.data(), shape.channels,
                                    bias.data(), shape.outChannels, output.data());
             },
             // Single-precision sums of up to 1152 terms.
             std::ldexp(1.0, -13)},
            {"bfloat16", Primitives::bfloat16ProductsAvailable(),
             [](const auto& padded, const ConvolutionShape& shape, const auto& tapMajor, const auto& bias,
                auto& output) {
                 std::vector<std::uint16_t> scratch;
                 Ops::conv1dKernel3(padded.data(), shape.length, shape.stride,
                                    Ops::conv1dKernel3Panels(tapMajor, shape.outChannels), bias.data(), output.data(),
                                    scratch);
             },
             // Each product's operands are rounded once to bfloat16 (2⁻⁹ each); twice that bounds the sum.
             std::ldexp(1.0, -7)}};
}

TEST(ConvolutionTests, MatchTheConvolutionOfTheSignalWithinTheirRounding) {
    for (const auto& form : forms()) {
        // Passes over the form instead of skipping the test, so single precision is still checked
        // on a processor without bfloat16 products.
        if (!form.available) continue;
        for (const auto& shape : shapes) {
            const auto [channels, length, stride, outChannels] = shape;
            const auto what = form.name + ": " + std::to_string(channels) + " channels, " + std::to_string(length) +
                              " long, stride " + std::to_string(stride) + ", " + std::to_string(outChannels) + " out";
            // Step t of the signal goes to row t + 1. Rows 0 and `length + 1` stay zero and serve
            // as the neighbours of the first and last steps.
            std::vector<float> padded(static_cast<std::size_t>((length + 2) * channels), 0.0f);
            for (std::int64_t t = 0; t < length; ++t) {
                for (std::int64_t c = 0; c < channels; ++c) {
                    padded[(t + 1) * channels + c] = std::sin(0.37f * static_cast<float>(t * channels + c));
                }
            }
            std::vector<Float16> weight(static_cast<std::size_t>(outChannels * channels * 3));
            for (std::size_t i = 0; i < weight.size(); ++i)
                weight[i] = Float16(std::cos(0.53f * static_cast<float>(i)));
            std::vector<float> bias(static_cast<std::size_t>(outChannels));
            for (std::size_t o = 0; o < bias.size(); ++o) bias[o] = 0.1f * static_cast<float>(o);

            // Length 8 with stride 2 gives 7 / 2 + 1 = 4 outputs, whose windows start at padded
            // rows 0, 2, 4 and 6.
            const auto outLength = (length - 1) / stride + 1;
            std::vector<float> output(static_cast<std::size_t>(outLength * outChannels));
            const auto tapMajor = Ops::conv1dKernel3TapMajor(weight.data(), outChannels, channels);
            form.convolve(padded, shape, tapMajor, bias, output);

            for (std::int64_t t = 0; t < outLength; ++t) {
                for (std::int64_t o = 0; o < outChannels; ++o) {
                    double expected = bias[o], magnitude = 0;
                    for (std::int64_t c = 0; c < channels; ++c) {
                        for (std::int64_t k = 0; k < 3; ++k) {
                            // Weights are indexed by output, channel, then tap: with 5 channels,
                            // output 1, channel 2, tap 1 is element (5 + 2) * 3 + 1 = 22.
                            const double term = static_cast<double>(weight[(o * channels + c) * 3 + k]) *
                                                padded[(t * stride + k) * channels + c];
                            expected += term;
                            magnitude += std::abs(term);
                        }
                    }
                    // Terms of opposite sign can cancel, so the bound follows the sum of their
                    // sizes and not the result. The fixed 1e-6 is the whole tolerance when every
                    // term is zero, as in the first shape, whose one sample is sin(0).
                    ASSERT_NEAR(output[t * outChannels + o], expected, 1e-6 + magnitude * form.relativeError)
                        << what << " at " << t << ", " << o;
                }
            }
        }
    }
}

}  // namespace
