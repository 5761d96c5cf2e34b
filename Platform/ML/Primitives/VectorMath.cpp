#include "Platform/ML/Primitives/VectorMath.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <immintrin.h>

namespace Platform::ML::Primitives {

namespace {

// Range reduction x = n·ln2 + r and a degree-6 polynomial for e^r (the Cephes single-precision
// coefficients), then scaling by 2^n through the exponent bits.
inline __m256 exp8(__m256 x) {
    const auto underflow = _mm256_cmp_ps(x, _mm256_set1_ps(-87.0f), _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const auto n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    auto r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    auto p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const auto exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    const auto result = _mm256_mul_ps(p, _mm256_castsi256_ps(exponent));
    return _mm256_andnot_ps(underflow, result);
}

// Abramowitz and Stegun 7.1.26.
inline __m256 erf8(__m256 x) {
    const auto sign = _mm256_and_ps(x, _mm256_set1_ps(-0.0f));
    const auto absolute = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    const auto t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), absolute,
                                                                         _mm256_set1_ps(1.0f)));
    auto p = _mm256_set1_ps(1.061405429f);
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
    p = _mm256_mul_ps(p, t);
    const auto gaussian = exp8(_mm256_mul_ps(_mm256_mul_ps(absolute, absolute), _mm256_set1_ps(-1.0f)));
    const auto value = _mm256_fnmadd_ps(p, gaussian, _mm256_set1_ps(1.0f));
    return _mm256_or_ps(value, sign);
}

template <typename Kernel>
void apply(const float* values, float* results, std::int64_t count, Kernel kernel) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(results + i, kernel(_mm256_loadu_ps(values + i)));
    if (i < count) {
        alignas(32) float tail[8] = {};
        for (std::int64_t j = i; j < count; ++j) tail[j - i] = values[j];
        _mm256_store_ps(tail, kernel(_mm256_load_ps(tail)));
        for (std::int64_t j = i; j < count; ++j) results[j] = tail[j - i];
    }
}

float horizontalMaximum(__m256 values) {
    auto half = _mm_max_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_max_ss(half, _mm_movehdup_ps(half)));
}

float horizontalSum(__m256 values) {
    auto half = _mm_add_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

// The last count % 8 values, padded with -inf, which neither raises the maximum nor adds to the sum.
__m256 loadTail(const float* values, std::int64_t count) {
    alignas(32) float tail[8];
    std::fill(std::begin(tail), std::end(tail), -std::numeric_limits<float>::infinity());
    std::copy(values, values + count, tail);
    return _mm256_load_ps(tail);
}

}  // namespace

void softmax(float* values, std::int64_t count) {
    if (count <= 0) return;
    const auto whole = count - count % 8;
    const auto tailCount = count - whole;
    // Two accumulators each, so that the loops are not bound by the latency of one dependency chain.
    __m256 maxima[2] = {loadTail(values + whole, tailCount), _mm256_set1_ps(-std::numeric_limits<float>::infinity())};
    for (std::int64_t i = 0; i < whole; i += 8) {
        auto& maximum = maxima[(i / 8) % 2];
        maximum = _mm256_max_ps(maximum, _mm256_loadu_ps(values + i));
    }
    const auto shift = _mm256_set1_ps(horizontalMaximum(_mm256_max_ps(maxima[0], maxima[1])));

    __m256 sums[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    for (std::int64_t i = 0; i < whole; i += 8) {
        const auto value = exp8(_mm256_sub_ps(_mm256_loadu_ps(values + i), shift));
        _mm256_storeu_ps(values + i, value);
        sums[(i / 8) % 2] = _mm256_add_ps(sums[(i / 8) % 2], value);
    }
    alignas(32) float tail[8];
    _mm256_store_ps(tail, exp8(_mm256_sub_ps(loadTail(values + whole, tailCount), shift)));
    std::copy(tail, tail + tailCount, values + whole);
    const float total = horizontalSum(_mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_load_ps(tail)));

    const float inverse = 1.0f / total;
    const auto scale = _mm256_set1_ps(inverse);
    for (std::int64_t i = 0; i < whole; i += 8) {
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_loadu_ps(values + i), scale));
    }
    for (std::int64_t i = whole; i < count; ++i) values[i] *= inverse;
}

void exponential(const float* values, float* results, std::int64_t count) { apply(values, results, count, exp8); }

void errorFunction(const float* values, float* results, std::int64_t count) { apply(values, results, count, erf8); }

}  // namespace Platform::ML::Primitives
