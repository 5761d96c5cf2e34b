/*
 * Multiplies single-precision matrices in bfloat16, summing in single precision. A is packed row
 * by row and B into panels of 32 columns where the two values of a depth pair lie side by side, as
 * the dot-product instruction consumes them. multiplyPacked then walks the panels and, within
 * each, groups of twelve rows, handing each group to tile. Packing comes first, and both sides
 * must agree on the depth rounded up to even: B's packers derive it from `depth`, while A's
 * arrives as `packedColumns` and again as `packedDepth`.
 */
#include "Platform/ML/Primitives/Kernels/Avx512Bf16Kernels.hpp"

#include <immintrin.h>

// Built with AVX-512 and its bfloat16 instructions. Nothing here may call an inline function or
// template of a shared header: the linker could keep this file's copy of it for every caller.
namespace Platform::ML::Primitives::Avx512Bf16 {

namespace {

// A tile of C: twelve rows by 32 columns (two registers), 24 accumulators in registers.
constexpr int tileRows = 12;
// Besides the 24 sums, a step needs two registers of B and one broadcast pair: 27 of the 32
// available.
constexpr int panelWidth = 32;

// Clamped at both ends, since callers pass what remains after whole registers: 20 columns give 16
// lanes, then 4 (0x000F); 8 columns give 0x00FF, then -8 and an empty mask.
inline __mmask16 firstLanes(std::int64_t count) {
    return count >= 16 ? static_cast<__mmask16>(0xFFFF) : count <= 0 ? 0 : static_cast<__mmask16>((1u << count) - 1);
}

// Each step takes one pair of depths: vdpbf16ps adds a[2k]·b[2k] + a[2k+1]·b[2k+1] per lane.
void tile(const std::uint16_t* a, std::int64_t packedDepth, std::int64_t rows, const std::uint16_t* panel,
          std::int64_t columns, float* c, std::int64_t ldc, bool accumulate) {
    __m512 sums[tileRows][2];
    for (auto& row : sums) row[0] = row[1] = _mm512_setzero_ps();
    const auto pairs = packedDepth / 2;
    for (std::int64_t k = 0; k < pairs; ++k) {
        const auto b0 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(panel + k * 2 * panelWidth));
        const auto b1 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(panel + k * 2 * panelWidth + panelWidth));
        for (int r = 0; r < tileRows; ++r) {
            // Depths 2k and 2k+1 of row r travel as one 32-bit unit, so the broadcast keeps them
            // paired in every lane. All twelve rows are read even when fewer are valid; only the
            // store loop stops at `rows`.
            const auto pair = *reinterpret_cast<const std::int32_t*>(a + r * packedDepth + 2 * k);
            const auto broadcast = reinterpret_cast<__m512bh>(_mm512_set1_epi32(pair));
            sums[r][0] = _mm512_dpbf16_ps(sums[r][0], broadcast, b0);
            sums[r][1] = _mm512_dpbf16_ps(sums[r][1], broadcast, b1);
        }
    }
    const __mmask16 lanes[2] = {firstLanes(columns), firstLanes(columns - 16)};
    for (int r = 0; r < tileRows && r < rows; ++r) {
        for (int half = 0; half < 2; ++half) {
            auto* destination = c + r * ldc + 16 * half;
            auto sum = sums[r][half];
            // C is read only when accumulating, so otherwise it may start uninitialised.
            if (accumulate) sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(lanes[half], destination));
            _mm512_mask_storeu_ps(destination, lanes[half], sum);
        }
    }
}

}  // namespace

void packRows(const float* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, std::uint16_t* packed,
              std::int64_t packedColumns) {
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto* source = a + r * lda;
        auto* destination = packed + r * packedColumns;
        for (std::int64_t c = 0; c < packedColumns; c += 32) {
            const auto low = _mm512_maskz_loadu_ps(firstLanes(columns - c), source + c);
            const auto high = _mm512_maskz_loadu_ps(firstLanes(columns - c - 16), source + c + 16);
            // The second argument fills the lower sixteen values, hence high before low.
            const auto halves = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low));
            const auto count = packedColumns - c;
            // A shift by 32 would be undefined, so full blocks are a separate case. With 40 packed
            // columns the second block has count 8 and mask 0xFF, leaving the next row untouched.
            const auto lanes = count >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << count) - 1);
            _mm512_mask_storeu_epi16(destination + c, lanes, halves);
        }
    }
}

void packPanels(const float* x, std::int64_t depth, std::int64_t columns, std::int64_t ldx, std::uint16_t* panels) {
    // cvtne2ps puts one row's sixteen values after the other's; the permutation interleaves them.
    alignas(64) static constexpr std::uint16_t interleave[32] = {0, 16, 1, 17, 2,  18, 3,  19, 4,  20, 5,
                                                                  21, 6, 22, 7, 23, 8, 24, 9, 25, 10, 26,
                                                                  11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    const auto order = _mm512_load_si512(interleave);
    const auto pairs = (depth + 1) / 2;
    for (std::int64_t first = 0; first < columns; first += panelWidth) {
        auto* panel = panels + first / panelWidth * pairs * 2 * panelWidth;
        for (std::int64_t pair = 0; pair < pairs; ++pair) {
            const auto* even = x + 2 * pair * ldx + first;
            const bool hasOdd = 2 * pair + 1 < depth;
            // For an odd depth the last pair has no second row: the pointer stays inside x and the
            // empty mask loads zeros. Depth 5 gives 3 pairs, the last padded.
            const auto* odd = hasOdd ? even + ldx : even;
            for (int half = 0; half < 2; ++half) {
                const auto lanes = firstLanes(columns - first - 16 * half);
                const auto low = _mm512_maskz_loadu_ps(lanes, even + 16 * half);
                const auto high = _mm512_maskz_loadu_ps(hasOdd ? lanes : __mmask16{0}, odd + 16 * half);
                const auto rounded = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low));
                // Whole registers are stored, so `panels` needs room for full 32-column panels
                // even when the last is partly filled.
                _mm512_storeu_si512(panel + (pair * panelWidth + 16 * half) * 2,
                                    _mm512_permutexvar_epi16(order, rounded));
            }
        }
    }
}

void packTransposedPanels(const float* x, std::int64_t columns, std::int64_t depth, std::int64_t ldx,
                          std::uint16_t* panels) {
    // A row's pairs of depths go to one lane of consecutive pair steps, 32 values apart.
    const auto stride = _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                           _mm512_set1_epi32(panelWidth));
    const auto pairs = (depth + 1) / 2;
    const auto paddedColumns = (columns + panelWidth - 1) / panelWidth * panelWidth;
    for (std::int64_t n = 0; n < paddedColumns; ++n) {
        // Columns past the end load nothing and scatter zeros, completing the last panel.
        const auto valid = n < columns ? depth : 0;
        const auto* row = n < columns ? x + n * ldx : x;
        // Counted in 32-bit pairs: with 3 pairs, column 33 starts at 1·3·32 + 1 = 97. Neighbouring
        // depths are already adjacent in the row, so no interleaving is needed.
        auto* lane = reinterpret_cast<int*>(panels) + n / panelWidth * pairs * panelWidth + n % panelWidth;
        for (std::int64_t pair = 0; pair < pairs; pair += 16) {
            const auto c = 2 * pair;
            const auto low = _mm512_maskz_loadu_ps(firstLanes(valid - c), row + c);
            const auto high = _mm512_maskz_loadu_ps(firstLanes(valid - c - 16), row + c + 16);
            const auto rounded = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low));
            _mm512_mask_i32scatter_epi32(lane + pair * panelWidth, firstLanes(pairs - pair), stride, rounded, 4);
        }
    }
}

void multiplyPacked(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth, const std::uint16_t* panels,
                    std::int64_t columns, float* c, std::int64_t ldc, bool accumulate) {
    // Matches the packers' pairs · 64 values: depth 5 packs as 6, giving 192.
    const auto panelSize = packedDepth * panelWidth;
    for (std::int64_t first = 0; first < columns; first += panelWidth) {
        const auto* panel = panels + (first / panelWidth) * panelSize;
        for (std::int64_t r = 0; r < rows; r += tileRows) {
            // The remaining rows and columns may exceed one tile; tile clamps both.
            tile(a + r * packedDepth, packedDepth, rows - r, panel, columns - first, c + r * ldc + first, ldc,
                 accumulate);
        }
    }
}

}  // namespace Platform::ML::Primitives::Avx512Bf16
