/*
 * Multiplies 8-bit matrices whose X rows are unsigned bytes offset by 128: quantizeRows writes
 * those bytes and one scale per row, and the products take A either by rows or in panels.
 */
#pragma once

#include <cstdint>

// Compiled for this instruction set alone; reached only through the kernel table (Kernels.hpp).
namespace Platform::ML::Primitives::Avx512Vnni {

void quantizeRows(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                  std::int64_t ldq, float* scales);
void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate);
// Four bytes of each X row are read per step, so packedDepth must be a multiple of 4; it is also
// the row stride of x.
void multiplyPanels(const std::uint8_t* x, std::int64_t xRows, std::int64_t packedDepth, const float* xScales,
                    const std::int8_t* panels, const float* aScales, const std::int32_t* aSums, std::int64_t aRows,
                    float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::Avx512Vnni
