/*
 * Computes matrix products with half-precision or 8-bit weights, and exp, erf and softmax over
 * float arrays. A is read by rows at stride lda, or for multiplyHalfPanels from panels of 32
 * interleaved rows, and each row of X yields one output row. The 8-bit path takes two calls:
 * quantizeRows turns X into offset bytes and scales, then multiplyInt8 removes the offset through
 * the row sums of A. No state is kept between calls.
 */
#include "Platform/ML/Primitives/Kernels/BaselineKernels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

// Plain loops for processors without AVX2, and the reference the vector kernels are tested against.
// Half-precision conversions are done in software here, one value at a time.
namespace Platform::ML::Primitives::Baseline {

namespace {

// The same reduction and polynomial as the vector kernels, one value at a time.
float exp1(float x) {
    // At -87 n is -126, so the biased exponent built at the end is still 1; at the upper clamp of
    // 88 n is 127 and it is 254, the largest for a finite float.
    if (x < -87.0f) return 0.0f;
    x = std::min(x, 88.0f);
    const float n = std::rint(x * 1.44269504088896341f);
    // ln 2 is subtracted in two parts: 0.693359375 has so few bits that n times it is exact, and
    // the small correction on the next line restores the rest without losing digits of r.
    float r = x - n * 0.693359375f;
    r = r - n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * (r * r) + (r + 1.0f);
    // Builds 2^n directly in the exponent bits: n = 1 gives 128 << 23, which is 2.0f.
    return p * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

// Works on |x| and puts the sign back at the end, since erf is odd. Once exp1 returns 0 for a
// large |x|, the result is exactly 1 or -1.
float erf1(float x) {
    const float absolute = std::abs(x);
    const float t = 1.0f / (0.3275911f * absolute + 1.0f);
    float p = 1.061405429f;
    p = p * t - 1.453152027f;
    p = p * t + 1.421413741f;
    p = p * t - 0.284496736f;
    p = p * t + 0.254829592f;
    p = p * t;
    return std::copysign(1.0f - p * exp1(-absolute * absolute), x);
}

}  // namespace

void widen(const Float16* source, float* destination, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

void narrow(const float* source, Float16* destination, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) destination[i] = static_cast<Float16>(source[i]);
}

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = a + r * lda;
        float sum = 0.0f;
        for (std::int64_t c = 0; c < columns; ++c) sum += static_cast<float>(row[c]) * x[c];
        y[r] = sum;
    }
}

// Each row of X is the vector of one matrix-vector product, so y[r][k] is row r of X times row k
// of A.
void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t r = 0; r < xRows; ++r) gemvHalf(a, rows, columns, lda, x + r * ldx, y + r * ldy);
}

// Each value of an X row weights a whole row of A, so A is still read in memory order. The sums
// build up in y itself, which therefore must not overlap x or a.
void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t n = 0; n < xRows; ++n) {
        auto* sums = y + n * ldy;
        std::fill_n(sums, columns, 0.0f);
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto* row = a + r * lda;
            for (std::int64_t c = 0; c < columns; ++c) sums[c] += static_cast<float>(row[c]) * x[n * ldx + r];
        }
    }
}

void multiplyHalfPanels(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                        std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    constexpr std::int64_t width = 32;
    for (std::int64_t first = 0; first < rows; first += width) {
        // A full panel takes 32 * columns values: with 10 columns the second one starts at 320. A
        // last panel with fewer rows keeps the stride of 32, but only its first count lanes are
        // read.
        const auto* panel = panels + first * columns;
        const auto count = std::min(width, rows - first);
        for (std::int64_t r = 0; r < xRows; ++r) {
            float sums[width] = {};
            for (std::int64_t c = 0; c < columns; ++c) {
                const float value = x[r * ldx + c];
                for (std::int64_t i = 0; i < count; ++i) {
                    sums[i] = std::fma(static_cast<float>(panel[c * width + i]), value, sums[i]);
                }
            }
            std::copy_n(sums, count, y + r * ldy + first);
        }
    }
}

void exponential(const float* values, float* results, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) results[i] = exp1(values[i]);
}

void errorFunction(const float* values, float* results, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) results[i] = erf1(values[i]);
}

void softmax(float* values, std::int64_t count) {
    if (count <= 0) return;
    // With the maximum subtracted, the largest finite input becomes e^0 = 1, so nothing overflows
    // and the total is at least 1. Inputs 1 and 3 become e^-2 and 1, giving about 0.119 and 0.881.
    const float maximum = *std::max_element(values, values + count);
    float total = 0.0f;
    for (std::int64_t i = 0; i < count; ++i) total += values[i] = exp1(values[i] - maximum);
    const float inverse = 1.0f / total;
    for (std::int64_t i = 0; i < count; ++i) values[i] *= inverse;
}

void quantizeRows(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                  std::int64_t ldq, float* scales) {
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = x + r * ldx;
        float maximum = 0.0f;
        for (std::int64_t c = 0; c < columns; ++c) maximum = std::max(maximum, std::abs(row[c]));
        // A row of zeros has no usable scale: the inverse of 0 turns each byte into 128, the code
        // for zero, and the stored scale is 0.
        const float inverse = maximum > 0.0f ? 127.0f / maximum : 0.0f;
        for (std::int64_t c = 0; c < columns; ++c) {
            const auto rounded = static_cast<std::int32_t>(std::nearbyint(row[c] * inverse));
            // Bytes lie in 1 to 255. With a maximum of 2 the inverse is 63.5, so 2 becomes 127 +
            // 128 = 255 and 0 becomes 128.
            q[r * ldq + c] = static_cast<std::uint8_t>(std::clamp(rounded, -127, 127) + 128);
        }
        scales[r] = maximum / 127.0f;
    }
}

void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate) {
    for (std::int64_t i = 0; i < xRows; ++i) {
        for (std::int64_t r = 0; r < aRows; ++r) {
            std::int32_t dot = 0;
            for (std::int64_t k = 0; k < columns; ++k) dot += a[r * lda + k] * x[i * ldx + k];
            // aSums[r] must be the sum of row r of A over these columns, as the offset adds 128
            // times that sum. Weights 2, 3 and X values 1, -1, stored as 129, 127, give 639 - 128
            // * 5 = -1.
            const float value = static_cast<float>(dot - 128 * aSums[r]) * (xScales[i] * aScales[r]);
            auto& out = c[i * ldc + r];
            out = accumulate ? out + value : value;
        }
    }
}

}  // namespace Platform::ML::Primitives::Baseline
