// Every kernel table this processor runs against the baseline's plain loops, over shapes that leave
// tails of every length behind the vector widths and the row groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ML/Primitives/HalfPanels.hpp"
#include "Platform/ML/Primitives/Kernels.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::Primitives::InstructionSet;
using Platform::ML::Primitives::Kernels;
using Platform::ML::Primitives::kernelsFor;

// Fixed inputs without a random generator: a sine of amplitude scale that takes about 17 elements
// to a period (2π / 0.37). Neighbours differ and signs change, so swapped lanes or a dropped tail
// alter the result. Different phases keep the operands of one product from being copies of each
// other.
std::vector<float> pattern(std::size_t count, float scale, float phase) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = scale * std::sin(0.37f * static_cast<float>(i) + phase);
    return values;
}

// Converts element by element through Float16 itself, so the inputs do not depend on the narrowing
// kernel under test.
std::vector<Float16> halvesOf(const std::vector<float>& values) { return {values.begin(), values.end()}; }

// Runs each test once per instruction set. The table under test comes from kernels(), the
// reference from baseline(), and both are then called with the same arguments.
class KernelTests : public ::testing::TestWithParam<InstructionSet> {
protected:
    // kernelsFor gives null for a set the processor cannot run. Skipping here keeps the test body
    // from running at all, which is what lets kernels() dereference the pointer without a check.
    void SetUp() override {
        kernels_ = kernelsFor(GetParam());
        if (!kernels_) GTEST_SKIP() << "this processor lacks " << nameOf(GetParam());
    }

    const Kernels& kernels() const { return *kernels_; }
    static const Kernels& baseline() { return *kernelsFor(InstructionSet::baseline); }

private:
    const Kernels* kernels_ = nullptr;
};

// lda is the distance in elements from one row to the next, at least columns; the elements between
// columns and lda are padding that must not enter a result.
struct MatrixShape {
    std::int64_t rows, columns, lda;
};

// Rows around the groups of four, columns around 8, 16, 32 and 64 lanes, a padded row stride, and
// the decoder's own shapes (a head of 64 over 1500 positions, a 224-long cache row).
const std::vector<MatrixShape> matrixShapes{{1, 1, 1},    {3, 7, 7},     {4, 8, 8},      {5, 15, 17},
                                            {7, 16, 16},  {9, 17, 20},   {13, 31, 31},   {4, 33, 40},
                                            {6, 63, 64},  {8, 65, 65},   {3, 100, 128},  {11, 384, 384},
                                            {1500, 64, 384}, {64, 200, 224}};

// The allowance is absolute near zero and relative for large values: with a tolerance of 1e-5 * 64
// = 6.4e-4, an expected 0 may be off by 6.4e-4 and an expected 9 by ten times that. Guard elements
// at the end of the vectors are compared along with the results.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_NEAR(actual[i], expected[i], tolerance * (1.0 + std::abs(expected[i]))) << what << " at " << i;
    }
}

TEST_P(KernelTests, HalfConversionsMatchTheBaselineExactly) {
    for (const std::int64_t count : {0, 1, 7, 8, 9, 15, 16, 17, 33, 1000}) {
        // The amplitude lies beyond the largest finite half, 65504, so some values must narrow to
        // infinity: element 4 is about 70000 * sin(1.58), close to 70000. A count of 0 is included
        // and must write nothing.
        auto source = pattern(static_cast<std::size_t>(count), 70000.0f, 0.1f);
        // Half subnormals are multiples of 2^-24, about 5.96e-8; 1e-7 is 1.68 of those steps and
        // rounds to two.
        if (count > 3) source[3] = 1e-7f;  // a subnormal half
        // One element more than count, preset to 9, serves as a guard; the loop below runs to i <=
        // source.size() to include it.
        std::vector<Float16> narrowed(source.size() + 1, Float16(9.0f));
        std::vector<Float16> expectedNarrowed(narrowed);
        kernels().narrow(source.data(), narrowed.data(), count);
        baseline().narrow(source.data(), expectedNarrowed.data(), count);
        std::vector<float> widened(source.size() + 1, -1.0f);
        std::vector<float> expectedWidened(widened);
        // Both tables widen the same halves, those from the kernel under test, so a difference in
        // narrowing is not reported a second time as one in widening.
        kernels().widen(narrowed.data(), widened.data(), count);
        baseline().widen(narrowed.data(), expectedWidened.data(), count);
        for (std::size_t i = 0; i <= source.size(); ++i) {
            // Bit for bit, and nothing written past the end.
            EXPECT_EQ(std::bit_cast<std::uint16_t>(narrowed[i]), std::bit_cast<std::uint16_t>(expectedNarrowed[i]))
                << count << " at " << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(widened[i]), std::bit_cast<std::uint32_t>(expectedWidened[i]))
                << count << " at " << i;
        }
    }
}

TEST_P(KernelTests, HalfMatrixVectorProductsMatchTheBaseline) {
    for (const auto& [rows, columns, lda] : matrixShapes) {
        const auto what = std::to_string(rows) + "×" + std::to_string(columns) + " stride " + std::to_string(lda);
        const auto a = halvesOf(pattern(static_cast<std::size_t>(rows * lda), 1.0f, 0.5f));
        // The same x serves both products: A·x reads columns values of it and Aᵀ·x reads rows
        // values, hence the larger of the two.
        const auto x = pattern(static_cast<std::size_t>(std::max(rows, columns)), 1.0f, 2.0f);

        // The extra element past the last output keeps its 5 in both vectors unless a kernel
        // writes too far.
        std::vector<float> y(rows + 1, 5.0f), expected(rows + 1, 5.0f);
        kernels().gemvHalf(a.data(), rows, columns, lda, x.data(), y.data());
        baseline().gemvHalf(a.data(), rows, columns, lda, x.data(), expected.data());
        // Each output sums columns products, and a different summation order rounds differently,
        // so the tolerance grows with the number of terms. For the transposed product below that
        // number is rows.
        expectNear(y, expected, 1e-5 * static_cast<double>(columns), what + " A·x");

        std::vector<float> yt(columns + 1, 5.0f), expectedT(columns + 1, 5.0f);
        // A single row of x has no next row to reach, so both strides are passed as 0.
        kernels().gemmHalfTransposedSmall(a.data(), rows, columns, lda, x.data(), 1, 0, yt.data(), 0);
        baseline().gemmHalfTransposedSmall(a.data(), rows, columns, lda, x.data(), 1, 0, expectedT.data(), 0);
        expectNear(yt, expectedT, 1e-5 * static_cast<double>(rows), what + " Aᵀ·x");
    }
}

// Several queries against one head's keys: each row of y bit for bit what its row of x gives alone,
// across the kernels' groups of rows of x.
TEST_P(KernelTests, SmallTransposedHalfProductsMatchTheBaselineAndTheirOwnRows) {
    for (const auto& [rows, columns, lda] : matrixShapes) {
        for (const std::int64_t xRows : {2, 5, 7, 8}) {
            const auto what = std::to_string(rows) + "×" + std::to_string(columns) + " stride " + std::to_string(lda) +
                              ", " + std::to_string(xRows) + " rows of x";
            const auto a = halvesOf(pattern(static_cast<std::size_t>(rows * lda), 1.0f, 0.5f));
            // In the transposed product a row of x has one value per row of A and a row of y one
            // per column. Both strides are wider than that, so a kernel that confused a stride
            // with a length would read or write the wrong elements.
            const std::int64_t ldx = rows + 3;
            const std::int64_t ldy = columns + 2;
            const auto x = pattern(static_cast<std::size_t>(xRows * ldx), 1.0f, 2.0f);
            std::vector<float> y(static_cast<std::size_t>(xRows * ldy), 5.0f), expected(y);
            kernels().gemmHalfTransposedSmall(a.data(), rows, columns, lda, x.data(), xRows, ldx, y.data(), ldy);
            baseline().gemmHalfTransposedSmall(a.data(), rows, columns, lda, x.data(), xRows, ldx, expected.data(), ldy);
            expectNear(y, expected, 1e-5 * static_cast<double>(rows), what);
            for (std::int64_t r = 0; r < xRows; ++r) {
                std::vector<float> single(static_cast<std::size_t>(columns));
                // The same kernel on one row at a time is the reference for the exact check; the
                // baseline above is held only to a tolerance because it may sum in another order.
                kernels().gemmHalfTransposedSmall(a.data(), rows, columns, lda, x.data() + r * ldx, 1, 0, single.data(), 0);
                for (std::int64_t c = 0; c < columns; ++c) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(y[r * ldy + c]), std::bit_cast<std::uint32_t>(single[c]))
                        << what << " row " << r << " output " << c;
                }
                // The two elements between one row's outputs and the next must still hold their
                // initial 5.
                for (std::int64_t c = columns; c < ldy; ++c) EXPECT_EQ(y[r * ldy + c], 5.0f) << what;
            }
        }
    }
}

// Two references with different strictness: the baseline within rounding, and this table's own
// gemvHalf bit for bit. Changing the summation order in gemmHalfSmall alone therefore fails here
// even when the numbers stay accurate.
TEST_P(KernelTests, SmallHalfMatrixProductsMatchTheBaselineAndTheirOwnMatrixVectorProduct) {
    for (const auto& [rows, columns, lda] : matrixShapes) {
        for (const std::int64_t xRows : {1, 2, 5, 8}) {
            const auto what = std::to_string(rows) + "×" + std::to_string(columns) + " stride " + std::to_string(lda) +
                              ", " + std::to_string(xRows) + " rows of x";
            const auto a = halvesOf(pattern(static_cast<std::size_t>(rows * lda), 1.0f, 0.5f));
            // The roles are the reverse of the transposed product's: a row of x spans the columns
            // of A, and a row of y has one output per row of A.
            const std::int64_t ldx = columns + 3;
            const std::int64_t ldy = rows + 2;
            const auto x = pattern(static_cast<std::size_t>(xRows * ldx), 1.0f, 2.0f);
            std::vector<float> y(static_cast<std::size_t>(xRows * ldy), 5.0f), expected(y);
            kernels().gemmHalfSmall(a.data(), rows, columns, lda, x.data(), xRows, ldx, y.data(), ldy);
            baseline().gemmHalfSmall(a.data(), rows, columns, lda, x.data(), xRows, ldx, expected.data(), ldy);
            expectNear(y, expected, 1e-5 * static_cast<double>(columns), what);
            // Each row bit for bit as this table's matrix-vector product, so a batch of sequences
            // decodes exactly as each would alone; the gaps between rows of y stay untouched.
            for (std::int64_t r = 0; r < xRows; ++r) {
                std::vector<float> single(rows);
                kernels().gemvHalf(a.data(), rows, columns, lda, x.data() + r * ldx, single.data());
                for (std::int64_t o = 0; o < rows; ++o) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(y[r * ldy + o]), std::bit_cast<std::uint32_t>(single[o]))
                        << what << " row " << r << " output " << o;
                }
                for (std::int64_t o = rows; o < ldy; ++o) EXPECT_EQ(y[r * ldy + o], 5.0f) << what;
            }
        }
    }
}

// One running sum per output over the columns in order: every table gives the baseline's bits, for
// panels cut short at the last row and for every group of rows of x. The layout round-trips each row.
TEST_P(KernelTests, HalfPanelProductsMatchTheBaselineExactly) {
    using Platform::ML::Primitives::HalfPanels;
    for (const auto& [rows, columns, lda] : matrixShapes) {
        // The rows are stored without gaps, columns apart, so the shape's lda plays no part in
        // this test.
        const auto values = halvesOf(pattern(static_cast<std::size_t>(rows * columns), 1.0f, 0.5f));
        const auto panels = HalfPanels::fromRows(values.data(), rows, columns);
        std::vector<float> row(static_cast<std::size_t>(columns));
        for (std::int64_t r = 0; r < rows; ++r) {
            panels.row(r, row.data());
            // Widening a half to a float is exact, so the row read back from the panels must equal
            // its source without any tolerance.
            for (std::int64_t c = 0; c < columns; ++c) ASSERT_EQ(row[c], static_cast<float>(values[r * columns + c]));
        }
        for (const std::int64_t xRows : {1, 3, 4, 5, 8}) {
            const auto what = std::to_string(rows) + "×" + std::to_string(columns) + ", " + std::to_string(xRows) +
                              " rows of x";
            const std::int64_t ldx = columns + 3;
            const std::int64_t ldy = rows + 2;
            const auto x = pattern(static_cast<std::size_t>(xRows * ldx), 1.0f, 2.0f);
            std::vector<float> y(static_cast<std::size_t>(xRows * ldy), 5.0f), expected(y);
            kernels().multiplyHalfPanels(panels.data(), rows, columns, x.data(), xRows, ldx, y.data(), ldy);
            baseline().multiplyHalfPanels(panels.data(), rows, columns, x.data(), xRows, ldx, expected.data(), ldy);
            for (std::size_t i = 0; i < y.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(y[i]), std::bit_cast<std::uint32_t>(expected[i])) << what << " at " << i;
            }
            for (std::int64_t r = 0; r < xRows; ++r) {
                for (std::int64_t o = 0; o < rows; ++o) {
                    // A plain sum in double precision over the unpacked values. The two kernels
                    // read the same packed panels, so a layout mistake common to both would pass
                    // the bit comparison above and be caught only here.
                    double sum = 0;
                    for (std::int64_t c = 0; c < columns; ++c) sum += static_cast<double>(values[o * columns + c]) * x[r * ldx + c];
                    ASSERT_NEAR(y[r * ldy + o], sum, 1e-5 * static_cast<double>(columns)) << what;
                }
                for (std::int64_t o = rows; o < ldy; ++o) ASSERT_EQ(y[r * ldy + o], 5.0f) << what;
            }
        }
    }
}

// Rows of x quantized by the kernel under test must be the baseline's byte for byte; products over them
// are exact integer sums, scaled the same way. Up to nine rows of x: a decoder step's batches and the
// remainders of the tiles.
TEST_P(KernelTests, Int8ProductsMatchTheBaseline) {
    for (const auto& [rows, columns, lda] : matrixShapes) {
        std::vector<std::int8_t> a(static_cast<std::size_t>(rows * lda));
        const auto source = pattern(a.size(), 127.0f, 0.5f);
        // The cast truncates toward zero, so 60.9 becomes 60 and -60.9 becomes -60. With an
        // amplitude of 127 the values stay within -127 to 127, and -128 does not occur.
        std::transform(source.begin(), source.end(), a.begin(), [](float v) { return static_cast<std::int8_t>(v); });
        std::vector<std::int32_t> sums(static_cast<std::size_t>(rows));
        // The sum covers the columns only and leaves out the padding up to lda. It starts from the
        // int 0, so it is added up in int; 384 values of up to 127 can reach 48768, far beyond
        // what an int8 holds.
        for (std::int64_t r = 0; r < rows; ++r) sums[r] = std::accumulate(&a[r * lda], &a[r * lda] + columns, 0);
        auto scales = pattern(static_cast<std::size_t>(rows), 0.01f, 1.0f);
        // The sine gives both signs; this turns the scales into positive ones between 0.001 and
        // 0.011.
        for (auto& scale : scales) scale = std::abs(scale) + 0.001f;

        for (const std::int64_t xRows : {1, 2, 3, 4, 5, 9}) {
            const auto what = std::to_string(xRows) + " × " + std::to_string(rows) + "×" + std::to_string(columns) +
                              " stride " + std::to_string(lda);
            auto x = pattern(static_cast<std::size_t>(xRows * lda), 3.0f, 2.0f);
            if (xRows > 2) std::fill_n(x.begin() + lda, columns, 0.0f);  // a silent row has no scale
            // The preset 7 marks bytes that no kernel wrote. Since whole vectors are compared,
            // writing into the padding between rows is noticed unless the baseline writes the same
            // there.
            std::vector<std::uint8_t> q(x.size(), 7), expectedQ(x.size(), 7);
            std::vector<float> xScales(xRows), expectedScales(xRows);
            kernels().quantizeRows(x.data(), xRows, columns, lda, q.data(), lda, xScales.data());
            baseline().quantizeRows(x.data(), xRows, columns, lda, expectedQ.data(), lda, expectedScales.data());
            ASSERT_EQ(q, expectedQ) << what;
            ASSERT_EQ(xScales, expectedScales) << what;

            // C starts at 5 in both modes. Without accumulation that 5 must vanish from the
            // outputs, with it the product is added on top, and the one spare element per row must
            // keep it either way.
            for (const bool accumulate : {false, true}) {
                const auto ldc = rows + 1;
                std::vector<float> c(static_cast<std::size_t>(xRows * ldc), 5.0f), expected(c);
                // Both tables get the bytes and scales quantized by the kernel under test, which
                // were just shown to equal the baseline's, so a difference from here on lies in
                // the multiplication.
                kernels().multiplyInt8(a.data(), rows, columns, lda, scales.data(), sums.data(), q.data(), xRows, lda,
                                       xScales.data(), c.data(), ldc, accumulate);
                baseline().multiplyInt8(a.data(), rows, columns, lda, scales.data(), sums.data(), q.data(), xRows,
                                        lda, xScales.data(), expected.data(), ldc, accumulate);
                expectNear(c, expected, 1e-6, what + (accumulate ? " C += A·x" : " C = A·x"));
            }
        }
    }
}

// The panel layout's product, where a table has one, gives the row-major baseline's results (the integer
// sums are exact): depths that fill whole tiles of 64 and depths that do not, rows of x in whole and
// partial groups.
TEST_P(KernelTests, Int8PanelProductsMatchTheBaseline) {
    // The panel kernel is an optional entry: a table without one leaves the pointer null, and
    // there is nothing to compare.
    if (!kernels().multiplyInt8Panels) GTEST_SKIP() << "no panel kernel";
    constexpr std::int64_t panelWidth = 32, groupRows = 16;
    // The numbers of rows leave a panel of 32 nearly empty (1 and 33), partly filled (45) or full
    // (64). Of the depths only 68 is not a multiple of 64, but it is still one of 4, which the
    // layout below needs.
    for (const auto& [rows, columns] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 64}, {45, 128}, {33, 68}, {64, 384}}) {
        std::vector<std::int8_t> a(static_cast<std::size_t>(rows * columns));
        const auto source = pattern(a.size(), 127.0f, 0.5f);
        std::transform(source.begin(), source.end(), a.begin(), [](float v) { return static_cast<std::int8_t>(v); });
        // The rows are rounded up to whole panels: 45 become 64, so with 128 columns the storage
        // is 8192 bytes. The places of the missing rows stay zero.
        std::vector<std::int8_t> panels(static_cast<std::size_t>((rows + panelWidth - 1) / panelWidth * panelWidth * columns));
        std::vector<std::int32_t> sums(static_cast<std::size_t>(rows));
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t c = 0; c < columns; ++c) {
                // Within a panel, four consecutive columns of one row lie together, then the same
                // four of the next row, up to 32 rows, before the next four columns begin. With
                // 128 columns, row 33 and column 6 land at 4096 + (1 * 32 + 1) * 4 + 2 = 4230:
                // second panel, second group of columns, second row, third byte.
                panels[r / panelWidth * panelWidth * columns + (c / 4 * panelWidth + r % panelWidth) * 4 + c % 4] = a[r * columns + c];
                sums[r] += a[r * columns + c];
            }
        }
        auto scales = pattern(static_cast<std::size_t>(rows), 0.01f, 1.0f);
        for (auto& scale : scales) scale = std::abs(scale) + 0.001f;
        for (const std::int64_t xRows : {1, 5, 16, 21}) {
            const auto what = std::to_string(xRows) + " × " + std::to_string(rows) + "×" + std::to_string(columns);
            // The rows of x are rounded up to whole groups of 16, so 21 rows are backed by 32. All
            // of them are filled and quantized, and the kernel may read a complete last group
            // while being asked for 21 rows only.
            const auto x = pattern(static_cast<std::size_t>((xRows + groupRows - 1) / groupRows * groupRows * columns), 3.0f, 2.0f);
            std::vector<std::uint8_t> q(x.size());
            // One scale per backed row, those that complete the last group included; the division
            // recovers their number from the size of x.
            std::vector<float> xScales(x.size() / static_cast<std::size_t>(columns));
            // The baseline quantizes for both products, so this test depends on the panel
            // multiplication alone.
            baseline().quantizeRows(x.data(), static_cast<std::int64_t>(xScales.size()), columns, columns, q.data(), columns, xScales.data());
            for (const bool accumulate : {false, true}) {
                const auto ldc = rows + 1;
                // C has room for the requested rows only, not for those that complete a group, so
                // the kernel must not store results for the latter.
                std::vector<float> c(static_cast<std::size_t>(xRows * ldc), 5.0f), expected(c);
                kernels().multiplyInt8Panels(q.data(), xRows, columns, xScales.data(), panels.data(), scales.data(),
                                             sums.data(), rows, c.data(), ldc, accumulate);
                // The reference reads the original row-major matrix instead of the panels, so an
                // error in the kernel's view of the layout cannot cancel out.
                baseline().multiplyInt8(a.data(), rows, columns, columns, scales.data(), sums.data(), q.data(), xRows,
                                        columns, xScales.data(), expected.data(), ldc, accumulate);
                expectNear(c, expected, 1e-6, what + (accumulate ? " C += A·x" : " C = A·x"));
            }
        }
    }
}

TEST_P(KernelTests, VectorMathMatchesTheBaseline) {
    for (const std::int64_t count : {1, 7, 8, 9, 17, 1500}) {
        const auto what = std::to_string(count) + " values";
        // Inputs between -12 and 12 take the exponential from about 6e-6 to 1.6e5, which is why a
        // tolerance relative to the expected value is needed.
        auto values = pattern(static_cast<std::size_t>(count), 12.0f, 0.2f);
        values[0] = -10000.0f;  // a masked position: exactly zero after the exponential
        std::vector<float> result(values.size()), expected(values.size());
        kernels().exponential(values.data(), result.data(), count);
        baseline().exponential(values.data(), expected.data(), count);
        // Compared exactly, because the tolerance below would also accept a tiny nonzero value.
        // The true result lies far below the smallest float, so a kernel that clamps its input
        // must still return zero here.
        EXPECT_EQ(result[0], 0.0f) << what;
        expectNear(result, expected, 1e-6, what + " exponential");

        kernels().errorFunction(values.data(), result.data(), count);
        baseline().errorFunction(values.data(), expected.data(), count);
        expectNear(result, expected, 1e-6, what + " error function");

        // Softmax works in place, and both vectors still hold error function results, so each is
        // reset to the inputs first.
        result = values;
        expected = values;
        kernels().softmax(result.data(), count);
        baseline().softmax(expected.data(), count);
        expectNear(result, expected, 1e-6, what + " softmax");
    }
}

// Stricter than comparing floats: zeros of opposite sign count as different, and NaNs with equal
// bits as equal. The message prints both values, which can look alike when only the last bits
// differ.
void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << what << " at " << i << ": " << actual[i] << " against " << expected[i];
    }
}

// From AVX2 on, every family sums in the same order: a transcription gives the same bits whichever the
// processor runs or SABLON_ISA picks.
TEST_P(KernelTests, SameBitsAsAvx2) {
    if (GetParam() == InstructionSet::baseline) GTEST_SKIP() << "the baseline sums in its own order";
    // The reference is dereferenced directly, so any set other than the baseline that runs on a
    // processor requires the avx2 table to be available there too.
    const auto& avx2 = *kernelsFor(InstructionSet::avx2);
    for (const auto& [rows, columns, lda] : matrixShapes) {
        const auto what = std::to_string(rows) + "×" + std::to_string(columns) + " stride " + std::to_string(lda);
        const auto a = halvesOf(pattern(static_cast<std::size_t>(rows * lda), 1.0f, 0.3f));
        for (const std::int64_t xRows : {1, 2, 3, 5, 8}) {
            const auto x = pattern(static_cast<std::size_t>(xRows * lda), 2.0f, 1.1f);
            std::vector<float> y(static_cast<std::size_t>(xRows * rows)), expected(y.size());
            kernels().gemmHalfSmall(a.data(), rows, columns, lda, x.data(), xRows, lda, y.data(), rows);
            avx2.gemmHalfSmall(a.data(), rows, columns, lda, x.data(), xRows, lda, expected.data(), rows);
            expectSameBits(y, expected, what + " small product of " + std::to_string(xRows));
            // This rewrites only the first rows elements of y and expected. With more rows of x
            // the rest still holds the small product, already found equal, so comparing the whole
            // vectors remains valid.
            kernels().gemvHalf(a.data(), rows, columns, lda, x.data(), y.data());
            avx2.gemvHalf(a.data(), rows, columns, lda, x.data(), expected.data());
            expectSameBits(y, expected, what + " matrix-vector product");

            // The transposed product needs rows of x that are as long as A has rows, hence a
            // second input with its own stride.
            const auto xt = pattern(static_cast<std::size_t>(xRows * rows), 2.0f, 0.7f);
            std::vector<float> yt(static_cast<std::size_t>(xRows * columns)), expectedT(yt.size());
            kernels().gemmHalfTransposedSmall(a.data(), rows, columns, lda, xt.data(), xRows, rows, yt.data(), columns);
            avx2.gemmHalfTransposedSmall(a.data(), rows, columns, lda, xt.data(), xRows, rows, expectedT.data(), columns);
            expectSameBits(yt, expectedT, what + " transposed product of " + std::to_string(xRows));

            std::vector<std::uint8_t> q(x.size()), expectedQ(x.size());
            std::vector<float> scales(xRows), expectedScales(xRows);
            kernels().quantizeRows(x.data(), xRows, columns, lda, q.data(), lda, scales.data());
            avx2.quantizeRows(x.data(), xRows, columns, lda, expectedQ.data(), lda, expectedScales.data());
            ASSERT_EQ(q, expectedQ) << what;
            expectSameBits(scales, expectedScales, what + " int8 scales");
            std::vector<std::int8_t> weights(a.size());
            // The halves lie within -1 to 1, so 100 times their value fits an int8 once truncated.
            // The padding is converted too, which keeps lda valid for the weights.
            std::transform(a.begin(), a.end(), weights.begin(), [](Float16 v) { return static_cast<std::int8_t>(100.0f * static_cast<float>(v)); });
            std::vector<std::int32_t> sums(static_cast<std::size_t>(rows));
            for (std::int64_t r = 0; r < rows; ++r) sums[r] = std::accumulate(&weights[r * lda], &weights[r * lda] + columns, 0);
            const auto weightScales = pattern(static_cast<std::size_t>(rows), 0.01f, 1.0f);
            for (const bool accumulate : {false, true}) {
                // With accumulation the order of scaling and adding to the initial 5 also affects
                // the last bits, so both modes must agree exactly and not just the integer sums.
                std::vector<float> c(static_cast<std::size_t>(xRows * rows), 5.0f), expectedC(c);
                kernels().multiplyInt8(weights.data(), rows, columns, lda, weightScales.data(), sums.data(), q.data(),
                                       xRows, lda, scales.data(), c.data(), rows, accumulate);
                avx2.multiplyInt8(weights.data(), rows, columns, lda, weightScales.data(), sums.data(), q.data(), xRows,
                                  lda, scales.data(), expectedC.data(), rows, accumulate);
                expectSameBits(c, expectedC, what + " int8 product");
            }
        }
    }
    // The counts lie just below, at and above whole groups of eight, so the handling of leftover
    // elements must give the same bits as well, not only the full vectors.
    for (const std::int64_t count : {1, 7, 8, 9, 17, 1500}) {
        const auto what = std::to_string(count) + " values";
        const auto values = pattern(static_cast<std::size_t>(count), 12.0f, 0.2f);
        std::vector<float> result(values.size()), expected(values.size());
        kernels().exponential(values.data(), result.data(), count);
        avx2.exponential(values.data(), expected.data(), count);
        expectSameBits(result, expected, what + " exponential");
        kernels().errorFunction(values.data(), result.data(), count);
        avx2.errorFunction(values.data(), expected.data(), count);
        expectSameBits(result, expected, what + " error function");
        result = values;
        expected = values;
        kernels().softmax(result.data(), count);
        avx2.softmax(expected.data(), count);
        expectSameBits(result, expected, what + " softmax");
    }
}

// Registers the suite for each listed set, whether or not this processor runs it; SetUp turns
// those it lacks into skips, so they still appear in the report.
INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, KernelTests,
                         ::testing::ValuesIn(Platform::ML::Primitives::allInstructionSets),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so hyphens are removed: a-b would become ab. The
                             // shortened names must stay distinct, as duplicates are rejected.
                             auto name = std::string(nameOf(info.param));
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
