#pragma once

#include <cstdint>

// Compiled for AVX-512 with the bfloat16 instructions alone; reached only through the kernel table
// (Kernels.hpp).
namespace Platform::ML::Primitives::Avx512Bf16 {

// Rows of a single-precision matrix as bfloat16, rounded to nearest even, each padded with zeros to
// `packedColumns` (even) values.
void packRows(const float* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, std::uint16_t* packed,
              std::int64_t packedColumns);

// B in column panels (BFloat16Panels.hpp), rounded as packRows rounds: B = X for X depth × columns
// (row stride ldx), or B = Xᵀ for X columns × depth. Padding is written as zeros.
void packPanels(const float* x, std::int64_t depth, std::int64_t columns, std::int64_t ldx, std::uint16_t* panels);
void packTransposedPanels(const float* x, std::int64_t columns, std::int64_t depth, std::int64_t ldx,
                          std::uint16_t* panels);

// C (rows × columns) = A · B, or C += A · B, for A packed by packRows (rows a multiple of the row
// group, valid rows `rows`) and B in column panels (BFloat16Panels.hpp).
void multiplyPacked(const std::uint16_t* a, std::int64_t rows, std::int64_t packedDepth, const std::uint16_t* panels,
                    std::int64_t columns, float* c, std::int64_t ldc, bool accumulate);

}  // namespace Platform::ML::Primitives::Avx512Bf16
