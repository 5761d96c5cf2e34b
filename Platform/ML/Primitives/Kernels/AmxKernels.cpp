#include "Platform/ML/Primitives/Kernels/AmxKernels.hpp"

#include <immintrin.h>

#include "Platform/ML/Primitives/Kernels/Avx512VnniKernels.hpp"

// Built with AVX-512 and AMX (tiles, int8). Nothing here may call an inline function or template of a
// shared header: the linker could keep this file's copy of it for every caller, baseline ones included.
namespace Platform::ML::Primitives::Amx {

namespace {

constexpr int panelWidth = 32;
// A tile holds sixteen rows of 64 bytes: sixteen rows of X by 64 depths, or sixteen groups of four
// depths by sixteen rows of A (half a panel), or sixteen by sixteen sums.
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

}  // namespace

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
