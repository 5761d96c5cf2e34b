// The bfloat16 product against a double-precision sum of the same rounded operands.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ML/Primitives/BFloat16Gemm.hpp"

namespace {

using Platform::ML::Float16;
using namespace Platform::ML::Primitives;

float roundedToBFloat16(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return std::bit_cast<float>(((bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16) << 16);
}

std::vector<float> pattern(std::size_t count, float phase) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = std::sin(0.61f * static_cast<float>(i) + phase);
    return values;
}

struct ProductShape {
    std::int64_t m, depth, n;
};

// Rows around the kernel's tiles of twelve and blocks of 96, odd depths, columns around its panels of
// 32, and an encoder-sized projection.
const std::vector<ProductShape> productShapes{{1, 1, 1},    {13, 7, 33},  {12, 64, 32},   {25, 65, 70},
                                              {97, 30, 16}, {200, 3, 95}, {1500, 384, 64}};

TEST(BFloat16GemmTests, ProductsOfRoundedOperandsAreSummedInSinglePrecision) {
    if (!bfloat16ProductsAvailable()) GTEST_SKIP() << "this processor has no bfloat16 products";
    std::vector<std::uint16_t> scratch;
    for (const auto& [m, depth, n] : productShapes) {
        const auto what = std::to_string(m) + "×" + std::to_string(depth) + "×" + std::to_string(n);
        const std::int64_t lda = depth + 3, ldc = n + 5;
        const auto a = pattern(static_cast<std::size_t>(m * lda), 0.3f);
        const auto weights = pattern(static_cast<std::size_t>(n * depth), 1.1f);
        const std::vector<Float16> halves(weights.begin(), weights.end());
        // B = Wᵀ two ways: from the half-precision rows and from floats addressed by strides.
        const auto fromHalves = BFloat16Panels::fromTransposedHalves(halves.data(), n, depth);
        const std::vector<float> widened(halves.begin(), halves.end());
        const auto fromFloats = BFloat16Panels::fromFloats(widened.data(), depth, n, 1, depth);

        std::vector<float> c(static_cast<std::size_t>(m * ldc), 2.0f);
        gemmBFloat16(m, a.data(), lda, fromHalves, c.data(), ldc, false, scratch);
        std::vector<float> accumulated(c.size(), 2.0f);
        gemmBFloat16(m, a.data(), lda, fromFloats, accumulated.data(), ldc, true, scratch);

        for (std::int64_t i = 0; i < m; ++i) {
            for (std::int64_t j = 0; j < ldc; ++j) {
                const auto index = static_cast<std::size_t>(i * ldc + j);
                if (j >= n) {
                    ASSERT_EQ(c[index], 2.0f) << what << ": written outside C at " << i << ", " << j;
                    continue;
                }
                double expected = 0;
                for (std::int64_t k = 0; k < depth; ++k) {
                    expected += static_cast<double>(roundedToBFloat16(a[i * lda + k])) *
                                roundedToBFloat16(static_cast<float>(halves[j * depth + k]));
                }
                const double tolerance = 1e-6 * static_cast<double>(depth);
                ASSERT_NEAR(c[index], expected, tolerance) << what << " at " << i << ", " << j;
                ASSERT_NEAR(accumulated[index], expected + 2.0, tolerance) << what << " accumulated at " << i << ", " << j;
            }
        }
    }
}

struct PanelShape {
    std::int64_t depth, columns;
};

// Odd depths, columns around the panels of 32, and the attention's shapes (a head of 64 over 1500 keys,
// as keys and as values). One object is reused throughout, so each shape also repacks the storage of a
// larger or smaller one.
const std::vector<PanelShape> panelShapes{{1, 1},   {3, 5},     {7, 33},    {64, 1500}, {65, 70},
                                          {30, 16}, {1500, 64}, {1499, 31}, {2, 64}};

std::vector<std::uint16_t> valuesOf(const BFloat16Panels& panels) {
    const auto paddedColumns = (panels.columns() + BFloat16Panels::panelWidth - 1) / BFloat16Panels::panelWidth *
                               BFloat16Panels::panelWidth;
    return {panels.data(), panels.data() + paddedColumns * panels.packedDepth()};
}

TEST(BFloat16GemmTests, VectorisedPackingMatchesTheElementwiseConversionBitForBit) {
    if (!bfloat16ProductsAvailable()) GTEST_SKIP() << "this processor has no bfloat16 products";
    BFloat16Panels packed, transposed;
    for (const auto& [depth, columns] : panelShapes) {
        const auto what = std::to_string(depth) + "×" + std::to_string(columns);
        // X depth × columns with a padded row stride, and its transpose likewise.
        const std::int64_t ldx = columns + 3, ldt = depth + 5;
        auto x = pattern(static_cast<std::size_t>(depth * ldx), 0.7f);
        x[0] = 1.0f + 1.0f / 256;  // a tie, rounded to even
        std::vector<float> t(static_cast<std::size_t>(columns * ldt));
        for (std::int64_t k = 0; k < depth; ++k) {
            for (std::int64_t n = 0; n < columns; ++n) t[n * ldt + k] = x[k * ldx + n];
        }
        const auto expected = valuesOf(BFloat16Panels::fromFloats(x.data(), depth, columns, ldx, 1));
        packed.assign(x.data(), depth, columns, ldx);
        transposed.assignTransposed(t.data(), columns, depth, ldt);
        for (const auto* panels : {&packed, &transposed}) {
            EXPECT_EQ(panels->depth(), depth) << what;
            EXPECT_EQ(panels->columns(), columns) << what;
            EXPECT_EQ(valuesOf(*panels), expected) << what << (panels == &packed ? " from rows" : " transposed");
        }
    }
}

}  // namespace
