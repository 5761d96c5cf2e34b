#include "Platform/ML/Primitives/Kernels/Avx512Bf16Kernels.hpp"

#include <immintrin.h>

// Built with AVX-512 and its bfloat16 instructions. Nothing here may call an inline function or
// template of a shared header: the linker could keep this file's copy of it for every caller.
namespace Platform::ML::Primitives::Avx512Bf16 {

namespace {

// A tile of C: twelve rows by 32 columns (two registers), 24 accumulators in registers.
constexpr int tileRows = 12;
constexpr int panelWidth = 32;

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
            const auto halves = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low));
            const auto count = packedColumns - c;
            const auto lanes = count >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << count) - 1);
            _mm512_mask_storeu_epi16(destination + c, lanes, halves);
        }
    }
}

void multiplyPacked(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth, const std::uint16_t* panels,
                    std::int64_t columns, float* c, std::int64_t ldc, bool accumulate) {
    const auto panelSize = packedDepth * panelWidth;
    for (std::int64_t first = 0; first < columns; first += panelWidth) {
        const auto* panel = panels + (first / panelWidth) * panelSize;
        for (std::int64_t r = 0; r < rows; r += tileRows) {
            tile(a + r * packedDepth, packedDepth, rows - r, panel, columns - first, c + r * ldc + first, ldc,
                 accumulate);
        }
    }
}

}  // namespace Platform::ML::Primitives::Avx512Bf16
