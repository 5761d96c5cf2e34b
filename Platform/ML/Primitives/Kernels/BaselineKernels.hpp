/*
 * Declares the scalar kernels for half-precision conversion, matrix products, 8-bit quantization
 * and elementary functions. Strides count elements, not bytes, and the matrix products write one
 * output row per row of X.
 */
#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

// Compiled for this instruction set alone; reached only through the kernel table (Kernels.hpp).
namespace Platform::ML::Primitives::Baseline {

void widen(const Float16* source, float* destination, std::int64_t count);
void narrow(const float* source, Float16* destination, std::int64_t count);
void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y);
void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);
// Multiplies by A transposed: each row of X supplies `rows` values and each row of y receives
// `columns`.
void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);
// Each panel interleaves 32 rows of A, column by column, and the results replace what y held.
void multiplyHalfPanels(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                        std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);
void exponential(const float* values, float* results, std::int64_t count);
void errorFunction(const float* values, float* results, std::int64_t count);
// A count of zero or less leaves the array untouched.
void softmax(float* values, std::int64_t count);
void quantizeRows(const float* x, std::int64_t rows, std::int64_t columns, std::int64_t ldx, std::uint8_t* q,
                  std::int64_t ldq, float* scales);
// Takes x and xScales as quantizeRows writes them; with accumulate the products are added to c,
// otherwise they replace it.
void multiplyInt8(const std::int8_t* a, std::int64_t aRows, std::int64_t columns, std::int64_t lda, const float* aScales,
                  const std::int32_t* aSums, const std::uint8_t* x, std::int64_t xRows, std::int64_t ldx,
                  const float* xScales, float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::Baseline
