#include "Platform/ML/Primitives/Kernels/AmxKernels.hpp"

#include <immintrin.h>

#include "Platform/ML/Primitives/Kernels/Avx512VnniKernels.hpp"

// Built with AVX-512 (with its bfloat16 and int8 dot products) and AMX (tiles, int8, bfloat16). Nothing here may call an inline function or template of a
// shared header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::Amx {

namespace {

constexpr int panelWidth = 32;
// A tile holds sixteen rows of 64 bytes: sixteen rows of X by 64 int8 or 32 bfloat16 depths, or
// sixteen groups of four (two) depths by sixteen rows of A (half a panel), or sixteen by sixteen sums.
constexpr int tileRows = 16;
constexpr int tileBytes = 64;

// Tiles 0 and 1 hold the sums of a panel's two halves, tile 2 rows of X, tiles 3 and 4 the halves of the
// panel (the tile instructions take their numbers as literals).
constexpr int tileCount = 5;

// The layout of the tile configuration (palette 1).
struct alignas(64) TileConfiguration {
    std::uint8_t palette = 1;
    std::uint8_t startRow = 0;
    std::uint8_t reserved[14] = {};
    std::uint16_t bytesPerRow[16] = {};
    std::uint8_t rows[16] = {};
};

void configureTiles() {
    TileConfiguration configuration;
    for (int tile = 0; tile < tileCount; ++tile) {
        configuration.bytesPerRow[tile] = tileBytes;
        configuration.rows[tile] = tileRows;
    }
    _tile_loadconfig(&configuration);
}

inline __mmask16 firstLanes(std::int64_t count) {
    return count >= 16 ? static_cast<__mmask16>(0xFFFF) : count <= 0 ? 0 : static_cast<__mmask16>((1u << count) - 1);
}

// C from one tile's integer sums: the offset of X taken out, then scaled, as the vector kernels do.
void store(const std::int32_t (&sums)[tileRows][panelWidth], std::int64_t xCount, const float* xScales,
           const float* aScales, const std::int32_t* aSums, std::int64_t aCount, float* c, std::int64_t ldc,
           bool accumulate) {
    const __mmask16 lanes[2] = {firstLanes(aCount), firstLanes(aCount - 16)};
    __m512i offsets[2];
    __m512 scales[2];
    for (int half = 0; half < 2; ++half) {
        offsets[half] = _mm512_slli_epi32(_mm512_maskz_loadu_epi32(lanes[half], aSums + 16 * half), 7);
        scales[half] = _mm512_maskz_loadu_ps(lanes[half], aScales + 16 * half);
    }
    for (std::int64_t i = 0; i < xCount && i < tileRows; ++i) {
        for (int half = 0; half < 2; ++half) {
            auto* destination = c + i * ldc + 16 * half;
            const auto dots = _mm512_load_si512(&sums[i][16 * half]);
            const auto exact = _mm512_cvtepi32_ps(_mm512_sub_epi32(dots, offsets[half]));
            auto value = _mm512_mul_ps(exact, _mm512_mul_ps(_mm512_set1_ps(xScales[i]), scales[half]));
            if (accumulate) value = _mm512_add_ps(_mm512_maskz_loadu_ps(lanes[half], destination), value);
            _mm512_mask_storeu_ps(destination, lanes[half], value);
        }
    }
}

// The bfloat16 tile takes 32 depths (64 bytes) a row; the pairs of depths beyond the last whole tile
// are added to the stored sums by the vector instruction, in the same order, one pair after another.
void addPairs(const std::uint16_t* a, std::int64_t packedDepth, std::int64_t firstPair, std::int64_t rows,
              const std::uint16_t* panel, float (&sums)[tileRows][panelWidth]) {
    for (std::int64_t k = firstPair; k < packedDepth / 2; ++k) {
        const auto b0 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(panel + k * 2 * panelWidth));
        const auto b1 = reinterpret_cast<__m512bh>(_mm512_loadu_si512(panel + k * 2 * panelWidth + panelWidth));
        for (std::int64_t r = 0; r < rows && r < tileRows; ++r) {
            const auto pair = *reinterpret_cast<const std::int32_t*>(a + r * packedDepth + 2 * k);
            const auto broadcast = reinterpret_cast<__m512bh>(_mm512_set1_epi32(pair));
            _mm512_store_ps(&sums[r][0], _mm512_dpbf16_ps(_mm512_load_ps(&sums[r][0]), broadcast, b0));
            _mm512_store_ps(&sums[r][16], _mm512_dpbf16_ps(_mm512_load_ps(&sums[r][16]), broadcast, b1));
        }
    }
}

}  // namespace

void multiplyBFloat16(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth, const std::uint16_t* panels,
                      std::int64_t columns, float* c, std::int64_t ldc, bool accumulate) {
    constexpr std::int64_t tileDepth = tileBytes / 2;
    const auto wholeDepth = packedDepth / tileDepth * tileDepth;
    const auto panelSize = packedDepth * panelWidth;
    configureTiles();
    alignas(64) float sums[tileRows][panelWidth];
    for (std::int64_t first = 0; first < columns; first += panelWidth) {
        const auto* panel = panels + first / panelWidth * panelSize;
        const __mmask16 lanes[2] = {firstLanes(columns - first), firstLanes(columns - first - 16)};
        for (std::int64_t r = 0; r < rows; r += tileRows) {
            const auto* ar = a + r * packedDepth;
            _tile_zero(0);
            _tile_zero(1);
            for (std::int64_t k = 0; k < wholeDepth; k += tileDepth) {
                // Depth k of a panel starts at k / 2 lines of 32 columns × 2 values.
                _tile_loadd(2, ar + k, packedDepth * 2);
                _tile_loadd(3, panel + k * panelWidth, panelWidth * 4);
                _tile_loadd(4, panel + k * panelWidth + tileDepth, panelWidth * 4);
                _tile_dpbf16ps(0, 2, 3);
                _tile_dpbf16ps(1, 2, 4);
            }
            _tile_stored(0, &sums[0][0], panelWidth * 4);
            _tile_stored(1, &sums[0][16], panelWidth * 4);
            addPairs(ar, packedDepth, wholeDepth / 2, rows - r, panel, sums);
            for (std::int64_t i = 0; i < rows - r && i < tileRows; ++i) {
                for (int half = 0; half < 2; ++half) {
                    auto* destination = c + (r + i) * ldc + first + 16 * half;
                    auto sum = _mm512_load_ps(&sums[i][16 * half]);
                    if (accumulate) sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(lanes[half], destination));
                    _mm512_mask_storeu_ps(destination, lanes[half], sum);
                }
            }
        }
    }
    _tile_release();
}

void multiplyPanels(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth, const float* xScales,
                    const std::int8_t* panels, const float* aScales, const std::int32_t* aSums, std::int64_t aRows,
                    float* c, std::int64_t ldc, bool accumulate) {
    // A tile takes 64 depths at a time; Whisper's widths are all multiples of 64.
    if (packedDepth % tileBytes != 0) {
        Avx512Vnni::multiplyPanels(x, xRows, packedDepth, xScales, panels, aScales, aSums, aRows, c, ldc, accumulate);
        return;
    }
    configureTiles();
    alignas(64) std::int32_t sums[tileRows][panelWidth];
    for (std::int64_t first = 0; first < aRows; first += panelWidth) {
        const auto* panel = panels + first * packedDepth;
        for (std::int64_t i = 0; i < xRows; i += tileRows) {
            _tile_zero(0);
            _tile_zero(1);
            for (std::int64_t k = 0; k < packedDepth; k += tileBytes) {
                // Depth k of a panel starts at k / 4 lines of 32 rows × 4 bytes.
                _tile_loadd(2, x + i * packedDepth + k, packedDepth);
                _tile_loadd(3, panel + k * panelWidth, panelWidth * 4);
                _tile_loadd(4, panel + k * panelWidth + tileBytes, panelWidth * 4);
                _tile_dpbusd(0, 2, 3);
                _tile_dpbusd(1, 2, 4);
            }
            _tile_stored(0, &sums[0][0], panelWidth * 4);
            _tile_stored(1, &sums[0][16], panelWidth * 4);
            store(sums, xRows - i, xScales + i, aScales + first, aSums + first, aRows - first, c + i * ldc + first,
                  ldc, accumulate);
        }
    }
    _tile_release();
}

}  // namespace Platform::ML::Primitives::Amx
