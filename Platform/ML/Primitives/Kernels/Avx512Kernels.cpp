#include "Platform/ML/Primitives/Kernels/Avx512Kernels.hpp"

#include <immintrin.h>

// Built with AVX-512 F, BW, DQ and VL. Nothing here may call an inline function or template of a
// shared header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::Avx512 {

namespace {

inline __mmask16 firstLanes(std::int64_t count) { return static_cast<__mmask16>((1u << count) - 1); }

inline __m512 load16(const Float16* values) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
}

// The first `count` (< 16) halves, zeros beyond; nothing past them is read.
inline __m512 load16(const Float16* values, __mmask16 lanes) {
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(lanes, values));
}

// The AVX2 kernels' reduction of their four eight-lane sums (columns 0-7, 8-15, 16-23 and 24-31 of each
// block of 32), which here are the halves of two registers: summed in the same order, the two families
// give the same bits.
inline float reduceAsAvx2(__m512 low, __m512 high) {
    const auto quarters = _mm256_add_ps(_mm256_add_ps(_mm512_castps512_ps256(low), _mm512_extractf32x8_ps(low, 1)),
                                        _mm256_add_ps(_mm512_castps512_ps256(high), _mm512_extractf32x8_ps(high, 1)));
    auto half = _mm_add_ps(_mm256_castps256_ps128(quarters), _mm256_extractf128_ps(quarters, 1));
    half = _mm_add_ps(half, _mm_movehl_ps(half, half));
    return _mm_cvtss_f32(_mm_add_ss(half, _mm_movehdup_ps(half)));
}

// One row of A against N rows of x, widened once; each row of x gets the AVX2 kernel's sums in its
// order: blocks of 32 columns, then of eight into the first eight lanes, then one by one after the
// reduction. One row of A at a time: the weights then stream through memory in order, which the
// hardware prefetcher follows; interleaving rows (to share loads of x) ran at less than half the bandwidth.
template <int N>
void rowDots(const Float16* a, std::int64_t columns, const float* x, std::int64_t ldx, float* y, std::int64_t ldy) {
    __m512 sum0[N], sum1[N];
    for (int r = 0; r < N; ++r) sum0[r] = sum1[r] = _mm512_setzero_ps();
    std::int64_t c = 0;
    for (; c + 32 <= columns; c += 32) {
        const auto low = load16(a + c);
        const auto high = load16(a + c + 16);
        for (int r = 0; r < N; ++r) {
            sum0[r] = _mm512_fmadd_ps(low, _mm512_loadu_ps(x + r * ldx + c), sum0[r]);
            sum1[r] = _mm512_fmadd_ps(high, _mm512_loadu_ps(x + r * ldx + c + 16), sum1[r]);
        }
    }
    constexpr auto firstEight = static_cast<__mmask16>(0x00FF);
    for (; c + 8 <= columns; c += 8) {
        const auto eight = load16(a + c, firstEight);
        for (int r = 0; r < N; ++r) {
            sum0[r] = _mm512_mask3_fmadd_ps(eight, _mm512_maskz_loadu_ps(firstEight, x + r * ldx + c), sum0[r], firstEight);
        }
    }
    for (int r = 0; r < N; ++r) {
        float sum = reduceAsAvx2(sum0[r], sum1[r]);
        const auto* row = x + r * ldx;
        for (auto k = c; k < columns; ++k) sum += static_cast<float>(a[k]) * row[k];
        y[r * ldy] = sum;
    }
}

float rowDot(const Float16* a, std::int64_t columns, const float* x) {
    float sum = 0.0f;
    rowDots<1>(a, columns, x, 0, &sum, 0);
    return sum;
}

template <int N>
void rowsOfA(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
             std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t o = 0; o < rows; ++o) rowDots<N>(a + o * lda, columns, x, ldx, y + o, ldy);
}

// y[n][0, width) = Σ_r A[r][0…width) · x[n][r] for N rows of x, width ≤ 64, the sums kept in
// registers; each row of A is widened once for all N.
template <int N>
void transposedBlock(const Float16* a, std::int64_t rows, std::int64_t width, std::int64_t lda, const float* x,
                     std::int64_t ldx, float* y, std::int64_t ldy, std::int64_t fetchAhead, std::int64_t fetchRows) {
    __mmask16 lanes[4];
    for (int b = 0; b < 4; ++b) {
        const auto count = width - 16 * b;
        lanes[b] = count >= 16 ? static_cast<__mmask16>(0xFFFF) : count <= 0 ? 0 : firstLanes(count);
    }
    __m512 sums[N][4];
    for (int n = 0; n < N; ++n) {
        for (int b = 0; b < 4; ++b) sums[n][b] = _mm512_setzero_ps();
    }
    const auto accumulate = [&](std::int64_t r, const __m512 (&weights)[4]) {
        for (int n = 0; n < N; ++n) {
            const auto value = _mm512_set1_ps(x[n * ldx + r]);
            for (int b = 0; b < 4; ++b) sums[n][b] = _mm512_fmadd_ps(weights[b], value, sums[n][b]);
        }
    };
    if (width == 64) {
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto* row = a + r * lda;
            if (r < fetchRows) {
                _mm_prefetch(reinterpret_cast<const char*>(row + fetchAhead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(row + fetchAhead + 32), _MM_HINT_T0);
            }
            const __m512 weights[4] = {load16(row), load16(row + 16), load16(row + 32), load16(row + 48)};
            accumulate(r, weights);
        }
    } else {
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto* row = a + r * lda;
            const __m512 weights[4] = {load16(row, lanes[0]), load16(row + 16, lanes[1]), load16(row + 32, lanes[2]),
                                       load16(row + 48, lanes[3])};
            accumulate(r, weights);
        }
    }
    for (int n = 0; n < N; ++n) {
        for (int b = 0; b < 4; ++b) _mm512_mask_storeu_ps(y + n * ldy + 16 * b, lanes[b], sums[n][b]);
    }
}

template <int N>
void transposedRows(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                    std::int64_t ldx, float* y, std::int64_t ldy) {
    // Fetched ahead, as the hardware prefetcher lags behind: rows far apart (a head's keys, channel by
    // channel) are too many streams for it, so each row's block after next; rows one after another
    // (its values), sixteen rows on.
    const bool strided = lda > 64;
    for (std::int64_t c = 0; c < columns; c += 64) {
        const auto ahead = strided ? 128 : 16 * lda;
        const auto fetchRows = strided ? (c + 192 <= columns ? rows : 0) : rows - 16;
        transposedBlock<N>(a + c, rows, columns - c < 64 ? columns - c : 64, lda, x, ldx, y + c, ldy, ahead, fetchRows);
    }
}

// Rows of x in groups of up to six: four vectors of sums each fill 24 of the 32 registers.
constexpr std::int64_t transposedGroupRows = 6;

// How far ahead of the product a panel is fetched: with several rows of x the sums take longer than
// the hardware prefetcher's lead, and without it five rows ran at two thirds of one row's bandwidth.
constexpr std::int64_t panelPrefetchColumns = 32;

// N rows of x against one panel of 32 rows of A: two vectors of sums per row of x, each lane one
// running sum over the columns.
template <int N>
void panelSums(const Float16* panel, std::int64_t count, std::int64_t columns, const float* x, std::int64_t ldx,
               float* y, std::int64_t ldy) {
    __m512 low[N], high[N];
    for (int r = 0; r < N; ++r) low[r] = high[r] = _mm512_setzero_ps();
    for (std::int64_t c = 0; c < columns; ++c) {
        const auto ahead = c + panelPrefetchColumns < columns ? c + panelPrefetchColumns : c;
        _mm_prefetch(reinterpret_cast<const char*>(panel + ahead * 32), _MM_HINT_T0);
        const auto first = load16(panel + c * 32);
        const auto second = load16(panel + c * 32 + 16);
        for (int r = 0; r < N; ++r) {
            const auto value = _mm512_set1_ps(x[r * ldx + c]);
            low[r] = _mm512_fmadd_ps(first, value, low[r]);
            high[r] = _mm512_fmadd_ps(second, value, high[r]);
        }
    }
    const auto lowLanes = count >= 16 ? static_cast<__mmask16>(0xFFFF) : firstLanes(count);
    const auto highLanes = count >= 32 ? static_cast<__mmask16>(0xFFFF) : count <= 16 ? 0 : firstLanes(count - 16);
    for (int r = 0; r < N; ++r) {
        _mm512_mask_storeu_ps(y + r * ldy, lowLanes, low[r]);
        _mm512_mask_storeu_ps(y + r * ldy + 16, highLanes, high[r]);
    }
}

template <int N>
void panelsOfA(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x, std::int64_t ldx,
               float* y, std::int64_t ldy) {
    for (std::int64_t first = 0; first < rows; first += 32) {
        panelSums<N>(panels + first * columns, rows - first, columns, x, ldx, y + first, ldy);
    }
}

}  // namespace

void widen(const Float16* source, float* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) _mm512_storeu_ps(destination + i, load16(source + i));
    if (i < count) {
        const auto lanes = firstLanes(count - i);
        _mm512_mask_storeu_ps(destination + i, lanes, load16(source + i, lanes));
    }
}

void narrow(const float* source, Float16* destination, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const auto halves = _mm512_cvtps_ph(_mm512_loadu_ps(source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), halves);
    }
    if (i < count) {
        const auto lanes = firstLanes(count - i);
        const auto halves = _mm512_cvtps_ph(_mm512_maskz_loadu_ps(lanes, source + i), _MM_FROUND_TO_NEAREST_INT);
        _mm256_mask_storeu_epi16(destination + i, lanes, halves);
    }
}

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    for (std::int64_t r = 0; r < rows; ++r) y[r] = rowDot(a + r * lda, columns, x);
}

void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    switch (xRows) {
        case 1: return rowsOfA<1>(a, rows, columns, lda, x, ldx, y, ldy);
        case 2: return rowsOfA<2>(a, rows, columns, lda, x, ldx, y, ldy);
        case 3: return rowsOfA<3>(a, rows, columns, lda, x, ldx, y, ldy);
        case 4: return rowsOfA<4>(a, rows, columns, lda, x, ldx, y, ldy);
        case 5: return rowsOfA<5>(a, rows, columns, lda, x, ldx, y, ldy);
        case 6: return rowsOfA<6>(a, rows, columns, lda, x, ldx, y, ldy);
        case 7: return rowsOfA<7>(a, rows, columns, lda, x, ldx, y, ldy);
        case 8: return rowsOfA<8>(a, rows, columns, lda, x, ldx, y, ldy);
        default: return;
    }
}

void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    for (std::int64_t n = 0; n < xRows; n += transposedGroupRows) {
        const auto* groupX = x + n * ldx;
        auto* groupY = y + n * ldy;
        switch (xRows - n < transposedGroupRows ? xRows - n : transposedGroupRows) {
            case 1: transposedRows<1>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
            case 2: transposedRows<2>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
            case 3: transposedRows<3>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
            case 4: transposedRows<4>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
            case 5: transposedRows<5>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
            default: transposedRows<6>(a, rows, columns, lda, groupX, ldx, groupY, ldy); break;
        }
    }
}

void multiplyHalfPanels(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                        std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    switch (xRows) {
        case 1: return panelsOfA<1>(panels, rows, columns, x, ldx, y, ldy);
        case 2: return panelsOfA<2>(panels, rows, columns, x, ldx, y, ldy);
        case 3: return panelsOfA<3>(panels, rows, columns, x, ldx, y, ldy);
        case 4: return panelsOfA<4>(panels, rows, columns, x, ldx, y, ldy);
        case 5: return panelsOfA<5>(panels, rows, columns, x, ldx, y, ldy);
        case 6: return panelsOfA<6>(panels, rows, columns, x, ldx, y, ldy);
        case 7: return panelsOfA<7>(panels, rows, columns, x, ldx, y, ldy);
        case 8: return panelsOfA<8>(panels, rows, columns, x, ldx, y, ldy);
        default: return;
    }
}

}  // namespace Platform::ML::Primitives::Avx512
