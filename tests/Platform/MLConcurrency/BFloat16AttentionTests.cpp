// Bfloat16 attention against the single-precision attention on the same inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ML/Ops/Attention.hpp"
#include "Platform/ML/Ops/BFloat16Attention.hpp"

namespace {

using namespace Platform::ML;

std::vector<float> pattern(std::size_t count, float scale, float phase) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = scale * std::sin(0.73f * static_cast<float>(i) + phase);
    return values;
}

// Query rows short of and past the blocks of 96 and the row groups of 12, keys not a multiple of the
// panels of 32, odd head dimensions, and an encoder head (64 over 1500 positions).
const std::vector<Ops::AttentionShape> shapes{{1, 1, 1, 1},   {97, 70, 2, 64},  {200, 45, 3, 17},
                                              {13, 33, 2, 31}, {193, 31, 1, 2}, {1500, 1500, 1, 64}};

// Outputs are averages of values within ±1. Rounding q and k to bfloat16 (relative error 2⁻⁹) moves
// scores of up to ~3 by ~0.01, and P and v round again: 0.02 is several times what these inputs show
// and far below what a wrong head, row or key would give.
constexpr float tolerance = 0.02f;

TEST(BFloat16AttentionTests, AgreesWithSinglePrecisionAttention) {
    if (!Primitives::bfloat16ProductsAvailable()) GTEST_SKIP() << "this processor has no bfloat16 products";
    Ops::BFloat16AttentionScratch scratch;
    std::vector<float> scores;
    for (const auto& shape : shapes) {
        const auto what = std::to_string(shape.queries) + " queries, " + std::to_string(shape.keys) + " keys, " +
                          std::to_string(shape.heads) + "×" + std::to_string(shape.headDim);
        const auto width = shape.heads * shape.headDim;
        // q, k and v interleaved in one row as the encoder's fused projection leaves them.
        const auto ld = 3 * width + 1;
        const auto rows = std::max(shape.queries, shape.keys);
        const auto qkv = pattern(static_cast<std::size_t>(rows * ld), 1.0f, 0.2f);
        const auto ldo = width + 2;
        std::vector<float> expected(static_cast<std::size_t>(shape.queries * ldo), 5.0f), actual(expected);
        Ops::attention(shape, qkv.data(), ld, qkv.data() + width, ld, qkv.data() + 2 * width, ld, expected.data(), ldo,
                       scores);
        Ops::attentionBFloat16(shape, qkv.data(), ld, qkv.data() + width, ld, qkv.data() + 2 * width, ld,
                               actual.data(), ldo, scratch);
        float largest = 0;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (static_cast<std::int64_t>(i) % ldo >= width) {
                ASSERT_EQ(actual[i], 5.0f) << what << ": written outside the output at " << i;
                continue;
            }
            largest = std::max(largest, std::abs(actual[i] - expected[i]));
            ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
        }
        RecordProperty(what, std::to_string(largest));
    }
}

}  // namespace
