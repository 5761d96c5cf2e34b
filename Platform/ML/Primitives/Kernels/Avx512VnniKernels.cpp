#include "Platform/ML/Primitives/Kernels/Avx512VnniKernels.hpp"

#include <immintrin.h>

// Built with AVX-512 F, BW, DQ, VL and VNNI. Nothing here may call an inline function or template of a
// shared header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::Avx512Vnni {

namespace {

// Rows of A per tile; rows of X per tile are a template parameter up to the same.
constexpr int tileRows = 4;
// A matrix-vector product streams A from memory: its rows this far ahead are asked for in time.
constexpr std::int64_t prefetchRows = 16;
// Rows of A taken against one group of X rows after another, so that they stay in the first cache.
constexpr std::int64_t blockRows = 64;

inline __mmask64 firstBytes(std::int64_t count) { return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1; }

// sum + the dot products of unsigned and signed bytes in groups of four. The instruction accumulates in
// place; g++ 12 copies the accumulator around each one it emits for the intrinsic, which halved the
// tiles' speed.
inline __m512i dotAdd(__m512i sum, __m512i unsignedBytes, __m512i signedBytes) {
    asm("vpdpbusd %2, %1, %0" : "+v"(sum) : "v"(unsignedBytes), "v"(signedBytes));
    return sum;
}

inline __mmask16 firstLanes(std::int64_t count) { return static_cast<__mmask16>((1u << count) - 1); }

// The sums of four vectors of int32, in order.
inline __m128i sum4(__m512i a, __m512i b, __m512i c, __m512i d) {
    const auto ab = _mm512_add_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
    const auto cd = _mm512_add_epi32(_mm512_unpacklo_epi32(c, d), _mm512_unpackhi_epi32(c, d));
    const auto abcd = _mm512_add_epi32(_mm512_unpacklo_epi64(ab, cd), _mm512_unpackhi_epi64(ab, cd));
    const auto half = _mm256_add_epi32(_mm512_castsi512_si256(abcd), _mm512_extracti64x4_epi64(abcd, 1));
    return _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// Dot products of xCount rows of X with four rows of A (the missing ones repeat the last), 64 depths a
// step: every loaded row of A serves each row of X.
template <int xCount>
void tile(const std::int8_t* a, std::int64_t aCount, std::int64_t columns, std::int64_t lda, const std::uint8_t* x,
          std::int64_t ldx, __m128i (&dots)[tileRows]) {
    const std::int8_t* aRows[tileRows];
    for (int k = 0; k < tileRows; ++k) aRows[k] = a + (k < aCount ? k : aCount - 1) * lda;
    __m512i sums[xCount][tileRows];
    for (auto& row : sums) {
        for (auto& sum : row) sum = _mm512_setzero_si512();
    }
    std::int64_t c = 0;
    for (; c + 64 <= columns; c += 64) {
        __m512i rows[tileRows];
        for (int k = 0; k < tileRows; ++k) {
            rows[k] = _mm512_loadu_si512(aRows[k] + c);
            _mm_prefetch(reinterpret_cast<const char*>(aRows[k] + prefetchRows * lda + c), _MM_HINT_T0);
        }
        for (int i = 0; i < xCount; ++i) {
            const auto xs = _mm512_loadu_si512(x + i * ldx + c);
            for (int k = 0; k < tileRows; ++k) sums[i][k] = dotAdd(sums[i][k], xs, rows[k]);
        }
    }
    if (c < columns) {
        // Zero weights beyond the row make whatever X holds there count for nothing.
        const auto lanes = firstBytes(columns - c);
        __m512i rows[tileRows];
        for (int k = 0; k < tileRows; ++k) rows[k] = _mm512_maskz_loadu_epi8(lanes, aRows[k] + c);
        for (int i = 0; i < xCount; ++i) {
            const auto xs = _mm512_maskz_loadu_epi8(lanes, x + i * ldx + c);
            for (int k = 0; k < tileRows; ++k) sums[i][k] = dotAdd(sums[i][k], xs, rows[k]);
        }
    }
    for (int i = 0; i < xCount; ++i) dots[i] = sum4(sums[i][0], sums[i][1], sums[i][2], sums[i][3]);
}

// C[i][r…r + aCount) from the tile's dot products: the offset of X taken out, then scaled.
void store(const __m128i (&dots)[tileRows], std::int64_t xCount, std::int64_t aCount, const float* aScales,
           const std::int32_t* aSums, const float* xScales, float* c, std::int64_t ldc, bool accumulate) {
    const auto lanes = static_cast<__mmask8>((1u << aCount) - 1);
    const auto offsets = _mm_slli_epi32(_mm_maskz_loadu_epi32(lanes, aSums), 7);
    const auto scales = _mm_maskz_loadu_ps(lanes, aScales);
    for (std::int64_t i = 0; i < xCount; ++i) {
        const auto exact = _mm_cvtepi32_ps(_mm_sub_epi32(dots[i], offsets));
        auto value = _mm_mul_ps(exact, _mm_mul_ps(_mm_set1_ps(xScales[i]), scales));
        auto* out = c + i * ldc;
        if (accumulate) value = _mm_add_ps(_mm_maskz_loadu_ps(lanes, out), value);
        _mm_mask_storeu_ps(out, lanes, value);
    }
}

// A tile of C against panels: up to twelve rows of X by 32 rows of A (two registers), 24 accumulators.
constexpr int panelTileRows = 12;
constexpr int panelWidth = 32;

template <int xCount>
void panelTile(const std::uint8_t* x, std::int64_t packedDepth, const float* xScales, const std::int8_t* panel,
               const float* aScales, const std::int32_t* aSums, std::int64_t aCount, float* c, std::int64_t ldc,
               bool accumulate) {
    __m512i sums[xCount][2];
    for (auto& row : sums) row[0] = row[1] = _mm512_setzero_si512();
    for (std::int64_t k = 0; k < packedDepth; k += 4) {
        const auto b0 = _mm512_loadu_si512(panel + k * panelWidth);
        const auto b1 = _mm512_loadu_si512(panel + k * panelWidth + 64);
        for (int i = 0; i < xCount; ++i) {
            const auto broadcast = _mm512_set1_epi32(*reinterpret_cast<const std::int32_t*>(x + i * packedDepth + k));
            sums[i][0] = dotAdd(sums[i][0], broadcast, b0);
            sums[i][1] = dotAdd(sums[i][1], broadcast, b1);
        }
    }
    const __mmask16 lanes[2] = {aCount >= 16 ? __mmask16(0xFFFF) : firstLanes(aCount),
                                aCount >= 32 ? __mmask16(0xFFFF) : aCount <= 16 ? __mmask16(0) : firstLanes(aCount - 16)};
    __m512i offsets[2];
    __m512 scales[2];
    for (int half = 0; half < 2; ++half) {
        offsets[half] = _mm512_slli_epi32(_mm512_maskz_loadu_epi32(lanes[half], aSums + 16 * half), 7);
        scales[half] = _mm512_maskz_loadu_ps(lanes[half], aScales + 16 * half);
    }
    for (int i = 0; i < xCount; ++i) {
        for (int half = 0; half < 2; ++half) {
            auto* destination = c + i * ldc + 16 * half;
            const auto exact = _mm512_cvtepi32_ps(_mm512_sub_epi32(sums[i][half], offsets[half]));
            auto value = _mm512_mul_ps(exact, _mm512_mul_ps(_mm512_set1_ps(xScales[i]), scales[half]));
            if (accumulate) value = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes[half], destination), value);
            _mm512_mask_storeu_ps(destination, lanes[half], value);
        }
    }
}

using PanelTile = void (*)(const std::uint8_t*, std::int64_t, const float*, const std::int8_t*, const float*,
                           const std::int32_t*, std::int64_t, float*, std::int64_t, bool);
// Indexed by the rows of X less one.
constexpr PanelTile panelTiles[panelTileRows] = {panelTile<1>, panelTile<2>, panelTile<3>,  panelTile<4>,
                                                 panelTile<5>, panelTile<6>, panelTile<7>,  panelTile<8>,
                                                 panelTile<9>, panelTile<10>, panelTile<11>, panelTile<12>};

}  // namespace

void multiplyPanels(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth, const float* xScales,
                    const std::int8_t* panels, const float* aScales, const std::int32_t* aSums, std::int64_t aRows,
                    float* c, std::int64_t ldc, bool accumulate) {
    for (std::int64_t first = 0; first < aRows; first += panelWidth) {
        const auto* panel = panels + first * packedDepth;
        for (std::int64_t i = 0; i < xRows; i += panelTileRows) {
            const auto* xi = x + i * packedDepth;
            const auto* scales = xScales + i;
            auto* ci = c + i * ldc + first;
            const auto aCount = aRows - first;
            const auto count = xRows - i < panelTileRows ? xRows - i : panelTileRows;
            panelTiles[count - 1](xi, packedDepth, scales, panel, aScales + first, aSums + first, aCount, ci, ldc,
                                  accumulate);
        }
    }
}

void quantizeRows(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                  std::int64_t ldq, float* scales) {
    const auto whole = columns - columns % 16;
    const auto tail = firstLanes(columns - whole);
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* row = x + r * ldx;
        auto maxima = _mm512_abs_ps(_mm512_maskz_loadu_ps(tail, row + whole));
        for (std::int64_t c = 0; c < whole; c += 16) maxima = _mm512_max_ps(maxima, _mm512_abs_ps(_mm512_loadu_ps(row + c)));
        const float maximum = _mm512_reduce_max_ps(maxima);
        const auto inverse = _mm512_set1_ps(maximum > 0.0f ? 127.0f / maximum : 0.0f);
        const auto convert = [&](__m512 values) {
            const auto rounded = _mm512_cvtps_epi32(_mm512_mul_ps(values, inverse));
            const auto clamped = _mm512_min_epi32(_mm512_max_epi32(rounded, _mm512_set1_epi32(-127)), _mm512_set1_epi32(127));
            return _mm512_add_epi32(clamped, _mm512_set1_epi32(128));
        };
        auto* out = q + r * ldq;
        for (std::int64_t c = 0; c < whole; c += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm512_cvtepi32_epi8(convert(_mm512_loadu_ps(row + c))));
        }
        if (whole < columns) _mm512_mask_cvtepi32_storeu_epi8(out + whole, tail, convert(_mm512_maskz_loadu_ps(tail, row + whole)));
        scales[r] = maximum / 127.0f;
    }
}

void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate) {
    for (std::int64_t block = 0; block < aRows; block += blockRows) {
        const auto blockEnd = aRows - block < blockRows ? aRows : block + blockRows;
        for (std::int64_t i = 0; i < xRows; i += tileRows) {
            const auto xCount = xRows - i < tileRows ? xRows - i : tileRows;
            const auto* xi = x + i * ldx;
            for (std::int64_t r = block; r < blockEnd; r += tileRows) {
                const auto aCount = blockEnd - r < tileRows ? blockEnd - r : tileRows;
                __m128i dots[tileRows];
                const auto* ar = a + r * lda;
                switch (xCount) {
                    case 1: tile<1>(ar, aCount, columns, lda, xi, ldx, dots); break;
                    case 2: tile<2>(ar, aCount, columns, lda, xi, ldx, dots); break;
                    case 3: tile<3>(ar, aCount, columns, lda, xi, ldx, dots); break;
                    default: tile<4>(ar, aCount, columns, lda, xi, ldx, dots); break;
                }
                store(dots, xCount, aCount, aScales + r, aSums + r, xScales + i, c + i * ldc + r, ldc, accumulate);
            }
        }
    }
}

}  // namespace Platform::ML::Primitives::Avx512Vnni
