#include "Platform/ML/Primitives/Kernels/Avx2Kernels.hpp"

#include <immintrin.h>

// Built with -mavx2 -mfma -mf16c. Nothing here may call an inline function or template of a shared
// header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::Avx2 {

namespace {

constexpr float negativeInfinity = -__builtin_inff();

inline __m256 load8(const Float16* values) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}

inline float horizontalSum(__m256 values) {
    auto half = _mm_add_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

inline float horizontalMaximum(__m256 values) {
    auto half = _mm_max_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
    half = _mm_max_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_max_ss(half, _mm_movehdup_ps(half)));
}

// The first `count` (< 8) values, the rest `fill`.
inline __m256 loadPartial(const float* values, std::int64_t count, float fill) {
    alignas(32) float lanes[8];
    for (int i = 0; i < 8; ++i) lanes[i] = i < count ? values[i] : fill;
    return _mm256_load_ps(lanes);
}

inline void storePartial(float* values, std::int64_t count, __m256 lanes) {
    alignas(32) float stored[8];
    _mm256_store_ps(stored, lanes);
    for (std::int64_t i = 0; i < count; ++i) values[i] = stored[i];
}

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
    if (i < count) storePartial(results + i, count - i, kernel(loadPartial(values + i, count - i, 0.0f)));
}

// One row at a time: the weights then stream through memory in order, which the hardware prefetcher
// follows; interleaving rows (to share loads of x) ran at less than half the bandwidth. Four
// accumulators keep four dependency chains.
float rowDot(const Float16* a, std::int64_t columns, const float* x) {
    __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    std::int64_t c = 0;
    for (; c + 32 <= columns; c += 32) {
        for (int b = 0; b < 4; ++b) sums[b] = _mm256_fmadd_ps(load8(a + c + 8 * b), _mm256_loadu_ps(x + c + 8 * b), sums[b]);
    }
    for (; c + 8 <= columns; c += 8) sums[0] = _mm256_fmadd_ps(load8(a + c), _mm256_loadu_ps(x + c), sums[0]);
    float sum = horizontalSum(_mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), _mm256_add_ps(sums[2], sums[3])));
    for (; c < columns; ++c) sum += static_cast<float>(a[c]) * x[c];
    return sum;
}

// y[n][0, width) = Σ_r A[r][0…width) · x[n][r] for N rows of x, width ≤ 32, the sums kept in
// registers; each row of A is widened once for all N.
template <int N>
void transposedBlock(const Float16* a, std::int64_t rows, std::int64_t width, std::int64_t lda, const float* x,
                     std::int64_t ldx, float* y, std::int64_t ldy) {
    __m256 sums[N][4];
    for (int n = 0; n < N; ++n) {
        for (int b = 0; b < 4; ++b) sums[n][b] = _mm256_setzero_ps();
    }
    const auto accumulate = [&](std::int64_t r, const __m256 (&weights)[4]) {
        for (int n = 0; n < N; ++n) {
            const auto value = _mm256_set1_ps(x[n * ldx + r]);
            for (int b = 0; b < 4; ++b) sums[n][b] = _mm256_fmadd_ps(weights[b], value, sums[n][b]);
        }
    };
    if (width == 32) {
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto* row = a + r * lda;
            const __m256 weights[4] = {load8(row), load8(row + 8), load8(row + 16), load8(row + 24)};
            accumulate(r, weights);
        }
        for (int n = 0; n < N; ++n) {
            for (int b = 0; b < 4; ++b) _mm256_storeu_ps(y + n * ldy + 8 * b, sums[n][b]);
        }
        return;
    }
    alignas(32) float lanes[32];
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = a + r * lda;
        for (std::int64_t c = 0; c < width; ++c) lanes[c] = static_cast<float>(row[c]);
        for (std::int64_t c = width; c < 32; ++c) lanes[c] = 0.0f;
        const __m256 weights[4] = {_mm256_load_ps(lanes), _mm256_load_ps(lanes + 8), _mm256_load_ps(lanes + 16),
                                   _mm256_load_ps(lanes + 24)};
        accumulate(r, weights);
    }
    for (int n = 0; n < N; ++n) {
        for (int b = 0; b < 4; ++b) _mm256_store_ps(lanes + 8 * b, sums[n][b]);
        for (std::int64_t c = 0; c < width; ++c) y[n * ldy + c] = lanes[c];
    }
}

template <int N>
void transposedRows(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                    std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t c = 0; c < columns; c += 32) {
        transposedBlock<N>(a + c, rows, columns - c < 32 ? columns - c : 32, lda, x, ldx, y + c, ldy);
    }
}

constexpr std::int64_t stepBytes = 16;

inline __m256i widenWeights(__m256i bytes) { return _mm256_cvtepi8_epi16(_mm256_castsi256_si128(bytes)); }
inline __m256i widenActivations(__m256i bytes) { return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)); }
inline __m256i loadWeights(const std::int8_t* values) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}
inline __m256i loadActivations(const std::uint8_t* values) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}
// Sixteen-bit products summed in pairs: no saturation, unlike the unsigned-by-signed byte product.
inline __m256i multiplyAdd(__m256i sum, __m256i x, __m256i a) { return _mm256_add_epi32(sum, _mm256_madd_epi16(x, a)); }

#include "Platform/ML/Primitives/Kernels/Int8Tiles256.inc"

// Eight values rounded to int8 and offset by 128, as bytes in the low half.
inline __m128i quantize8(__m256 values, __m256 inverse) {
    const auto rounded = _mm256_cvtps_epi32(_mm256_mul_ps(values, inverse));
    const auto clamped = _mm256_min_epi32(_mm256_max_epi32(rounded, _mm256_set1_epi32(-127)), _mm256_set1_epi32(127));
    const auto offset = _mm256_add_epi32(clamped, _mm256_set1_epi32(128));
    const auto words = _mm256_packus_epi32(offset, offset);
    const auto bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_set_epi32(0, 0, 0, 0, 0, 0, 4, 0)));
}

// How far ahead of the product a panel is fetched: with several rows of x the sums take longer than
// the hardware prefetcher's lead.
constexpr std::int64_t panelPrefetchColumns = 32;

// N rows of x against 16 rows of a panel of 32 (the half at `panel`): two vectors of sums per row of
// x, each lane one running sum over the columns; `count` of the 16 are kept.
template <int N>
void halfPanelSums(const Float16* panel, std::int64_t count, std::int64_t columns, const float* x, std::int64_t ldx,
                   float* y, std::int64_t ldy) {
    __m256 low[N], high[N];
    for (int r = 0; r < N; ++r) low[r] = high[r] = _mm256_setzero_ps();
    for (std::int64_t c = 0; c < columns; ++c) {
        const auto ahead = c + panelPrefetchColumns < columns ? c + panelPrefetchColumns : c;
        _mm_prefetch(reinterpret_cast<const char*>(panel + ahead * 32), _MM_HINT_T0);
        const auto first = load8(panel + c * 32);
        const auto second = load8(panel + c * 32 + 8);
        for (int r = 0; r < N; ++r) {
            const auto value = _mm256_broadcast_ss(x + r * ldx + c);
            low[r] = _mm256_fmadd_ps(first, value, low[r]);
            high[r] = _mm256_fmadd_ps(second, value, high[r]);
        }
    }
    for (int r = 0; r < N; ++r) {
        if (count >= 16) {
            _mm256_storeu_ps(y + r * ldy, low[r]);
            _mm256_storeu_ps(y + r * ldy + 8, high[r]);
        } else {
            storePartial(y + r * ldy, count < 8 ? count : 8, low[r]);
            if (count > 8) storePartial(y + r * ldy + 8, count - 8, high[r]);
        }
    }
}

// Up to four rows of x at a time, so that the sums and the weights fit the sixteen registers.
template <int N>
void panelsOfA(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x, std::int64_t ldx,
               float* y, std::int64_t ldy) {
    for (std::int64_t first = 0; first < rows; first += 32) {
        for (std::int64_t half = 0; half < 32 && first + half < rows; half += 16) {
            halfPanelSums<N>(panels + first * columns + half, rows - first - half, columns, x, ldx, y + first + half,
                             ldy);
        }
    }
}

}  // namespace

void widen(const Float16* source, float* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_ps(destination + i, load8(source + i));
    for (; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

void narrow(const float* source, Float16* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const auto halves = _mm256_cvtps_ph(_mm256_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), halves);
    }
    for (; i < count; ++i) destination[i] = static_cast<Float16>(source[i]);
}

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    for (std::int64_t r = 0; r < rows; ++r) y[r] = rowDot(a + r * lda, columns, x);
}

// Sixteen registers hold no more than one row of x's sums: each row of A is read from memory for the
// first row of x and from the first-level cache for the others.
void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t o = 0; o < rows; ++o) {
        for (std::int64_t r = 0; r < xRows; ++r) y[r * ldy + o] = rowDot(a + o * lda, columns, x + r * ldx);
    }
}

// Rows of x in pairs: two rows' eight vectors of sums and the four widened weights fit the sixteen
// registers.
void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    std::int64_t n = 0;
    for (; n + 2 <= xRows; n += 2) transposedRows<2>(a, rows, columns, lda, x + n * ldx, ldx, y + n * ldy, ldy);
    if (n < xRows) transposedRows<1>(a, rows, columns, lda, x + n * ldx, ldx, y + n * ldy, ldy);
}

void exponential(const float* values, float* results, std::int64_t count) { apply(values, results, count, exp8); }

void errorFunction(const float* values, float* results, std::int64_t count) { apply(values, results, count, erf8); }

void softmax(float* values, std::int64_t count) {
    if (count <= 0) return;
    const auto whole = count - count % 8;
    const auto tailCount = count - whole;
    // Two accumulators each, so that the loops are not bound by the latency of one dependency chain;
    // the tail is padded with -inf, which neither raises the maximum nor adds to the sum.
    __m256 maxima[2] = {loadPartial(values + whole, tailCount, negativeInfinity), _mm256_set1_ps(negativeInfinity)};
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
    const auto tail = exp8(_mm256_sub_ps(loadPartial(values + whole, tailCount, negativeInfinity), shift));
    storePartial(values + whole, tailCount, tail);
    const float total = horizontalSum(_mm256_add_ps(_mm256_add_ps(sums[0], sums[1]), tail));

    const float inverse = 1.0f / total;
    const auto scale = _mm256_set1_ps(inverse);
    for (std::int64_t i = 0; i < whole; i += 8) {
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_loadu_ps(values + i), scale));
    }
    for (std::int64_t i = whole; i < count; ++i) values[i] *= inverse;
}

void quantizeRows(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                  std::int64_t ldq, float* scales) {
    const auto whole = columns - columns % 8;
    const auto tailCount = columns - whole;
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = x + r * ldx;
        const auto absolute = _mm256_set1_ps(-0.0f);
        auto maxima = _mm256_andnot_ps(absolute, loadPartial(row + whole, tailCount, 0.0f));
        for (std::int64_t c = 0; c < whole; c += 8) {
            maxima = _mm256_max_ps(maxima, _mm256_andnot_ps(absolute, _mm256_loadu_ps(row + c)));
        }
        const float maximum = horizontalMaximum(maxima);
        const auto inverse = _mm256_set1_ps(maximum > 0.0f ? 127.0f / maximum : 0.0f);
        auto* out = q + r * ldq;
        for (std::int64_t c = 0; c < whole; c += 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), quantize8(_mm256_loadu_ps(row + c), inverse));
        }
        if (tailCount > 0) {
            alignas(16) std::uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), quantize8(loadPartial(row + whole, tailCount, 0.0f), inverse));
            for (std::int64_t c = 0; c < tailCount; ++c) out[whole + c] = bytes[c];
        }
        scales[r] = maximum / 127.0f;
    }
}

void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate) {
    multiplyTiles(a, aRows, columns, lda, aScales, aSums, x, xRows, ldx, xScales, c, ldc, accumulate);
}

void multiplyHalfPanels(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                        std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t r = 0; r < xRows; r += 4) {
        const auto* group = x + r * ldx;
        auto* out = y + r * ldy;
        switch (xRows - r) {
            case 1: panelsOfA<1>(panels, rows, columns, group, ldx, out, ldy); break;
            case 2: panelsOfA<2>(panels, rows, columns, group, ldx, out, ldy); break;
            case 3: panelsOfA<3>(panels, rows, columns, group, ldx, out, ldy); break;
            default: panelsOfA<4>(panels, rows, columns, group, ldx, out, ldy); break;
        }
    }
}

}  // namespace Platform::ML::Primitives::Avx2
