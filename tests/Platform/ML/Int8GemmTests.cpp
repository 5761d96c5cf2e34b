// The int8 product against the exact product of the unrounded operands, within what rounding each
// operand to int8 can cost.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace {

using Platform::ML::Float16;
using namespace Platform::ML::Primitives;

std::vector<float> pattern(std::size_t count, float phase) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = std::sin(0.61f * static_cast<float>(i) + phase);
    return values;
}

struct ProductShape {
    std::int64_t m, depth, n;
};

// The few rows of decoder steps (A split between threads) and more (x split in blocks of 96), depths
// around the 64 bytes of a step, an encoder-sized projection.
const std::vector<ProductShape> productShapes{{1, 1, 1},     {1, 384, 1000}, {3, 65, 37},  {8, 130, 9},
                                              {9, 64, 33},  {97, 30, 16},   {200, 3, 95}, {1500, 384, 64}};

// Rounding W's row r to int8 moves each value by at most half its scale s_r, and x's row i by half
// s_i; so |ŷ − y| ≤ ½ s_r Σ|x| + ½ s_i Σ|W_r| + ¼ s_r s_i · depth, plus the half-precision rounding of
// W, which the reference shares. Packed for many rows (where the processor has that kernel) or not.
TEST(Int8GemmTests, ProductsStayWithinTheirRoundingBound) {
    Int8Activations scratch;
    for (const auto& [m, depth, n] : productShapes) for (const bool packed : {false, true}) {
        const auto what = std::to_string(m) + "×" + std::to_string(depth) + "×" + std::to_string(n) +
                          (packed ? " packed" : "");
        const std::int64_t ldx = depth + 3, ldy = n + 5;
        auto x = pattern(static_cast<std::size_t>(m * ldx), 0.3f);
        for (std::int64_t c = 0; c < depth; ++c) x[c] *= 50.0f;  // rows of very different sizes
        const auto weights = pattern(static_cast<std::size_t>(n * depth), 1.1f);
        const std::vector<Float16> halves(weights.begin(), weights.end());
        auto a = Int8Matrix::fromHalves(halves.data(), n, depth);
        ASSERT_EQ(a.rows(), n);
        if (packed) a.pack();

        std::vector<float> y(static_cast<std::size_t>(m * ldy), 2.0f), accumulated(y);
        gemmInt8(m, x.data(), ldx, a, y.data(), ldy, false, scratch);
        gemmInt8(m, x.data(), ldx, a, accumulated.data(), ldy, true, scratch);

        for (std::int64_t i = 0; i < m; ++i) {
            double xSum = 0, xMaximum = 0;
            for (std::int64_t k = 0; k < depth; ++k) {
                xSum += std::abs(x[i * ldx + k]);
                xMaximum = std::max(xMaximum, static_cast<double>(std::abs(x[i * ldx + k])));
            }
            for (std::int64_t j = 0; j < ldy; ++j) {
                const auto index = static_cast<std::size_t>(i * ldy + j);
                if (j >= n) {
                    ASSERT_EQ(y[index], 2.0f) << what << ": written past the row at " << i << "," << j;
                    continue;
                }
                double exact = 0, aSum = 0;
                for (std::int64_t k = 0; k < depth; ++k) {
                    const double w = static_cast<float>(halves[j * depth + k]);
                    exact += w * x[i * ldx + k];
                    aSum += std::abs(w);
                }
                const double aScale = a.scales()[j], xScale = xMaximum / 127;
                const double bound = 0.5 * aScale * xSum + 0.5 * xScale * aSum + 0.25 * aScale * xScale * depth +
                                     1e-5 * (1 + std::abs(exact));
                ASSERT_NEAR(y[index], exact, bound) << what << " at " << i << "," << j;
                ASSERT_NEAR(accumulated[index], exact + 2.0, bound) << what << " accumulated at " << i << "," << j;
            }
        }
    }
}

// A matrix rounded once and stored (an int8 folder) multiplies as the one rounded at load.
TEST(Int8GemmTests, StoredValuesAndStackedRowsMultiplyAsRoundedOnes) {
    const auto weights = pattern(6 * 40, 0.7f);
    const std::vector<Float16> halves(weights.begin(), weights.end());
    const auto top = Int8Matrix::fromHalves(halves.data(), 2, 40);
    const auto bottom = Int8Matrix::fromHalves(halves.data() + 80, 4, 40);
    const auto whole = Int8Matrix::fromHalves(halves.data(), 6, 40);
    const auto stacked = Int8Matrix::stacked({&top, &bottom});
    const auto stored = Int8Matrix::fromRounded(whole.values(), {whole.scaleValues().begin(), whole.scaleValues().end()}, 40);
    const auto x = pattern(3 * 40, 2.0f);
    Int8Activations scratch;
    std::vector<float> expected(3 * 6), fromStacked(expected.size()), fromStored(expected.size());
    gemmInt8(3, x.data(), 40, whole, expected.data(), 6, false, scratch);
    gemmInt8(3, x.data(), 40, stacked, fromStacked.data(), 6, false, scratch);
    gemmInt8(3, x.data(), 40, stored, fromStored.data(), 6, false, scratch);
    EXPECT_EQ(fromStacked, expected);
    EXPECT_EQ(fromStored, expected);

    std::vector<float> row(40);
    whole.row(4, row.data());
    for (std::size_t c = 0; c < row.size(); ++c) {
        EXPECT_NEAR(row[c], static_cast<float>(halves[4 * 40 + c]), whole.scales()[4] / 2) << c;
    }
}

// Packing moves the values, never the sums: a packed matrix gives the row-major one's bits, for the
// few rows of a decoder step and for many, and its rows read back the same.
TEST(Int8GemmTests, PackedMatricesGiveTheRowMajorBits) {
    Int8Activations scratch;
    for (const auto& [m, depth, n] : productShapes) {
        const auto what = std::to_string(m) + "×" + std::to_string(depth) + "×" + std::to_string(n);
        const auto weights = pattern(static_cast<std::size_t>(n * depth), 0.4f);
        const std::vector<Float16> halves(weights.begin(), weights.end());
        const auto rowMajor = Int8Matrix::fromHalves(halves.data(), n, depth);
        auto packed = Int8Matrix::fromHalves(halves.data(), n, depth);
        packed.pack();
        const auto x = pattern(static_cast<std::size_t>(m * depth), 1.9f);
        std::vector<float> expected(static_cast<std::size_t>(m * n)), actual(expected.size());
        gemmInt8(m, x.data(), depth, rowMajor, expected.data(), n, false, scratch);
        gemmInt8(m, x.data(), depth, packed, actual.data(), n, false, scratch);
        ASSERT_EQ(actual, expected) << what;
        std::vector<float> row(static_cast<std::size_t>(depth)), expectedRow(row.size());
        for (const auto r : {std::int64_t{0}, n / 2, n - 1}) {
            packed.row(r, row.data());
            rowMajor.row(r, expectedRow.data());
            ASSERT_EQ(row, expectedRow) << what << " row " << r;
        }
    }
}

}  // namespace
