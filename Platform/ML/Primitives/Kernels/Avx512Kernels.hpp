#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

// Compiled for AVX-512 alone; reached only through the kernel table (Kernels.hpp). The vector math
// of this table is AVX2's: its work per step is small.
namespace Platform::ML::Primitives::Avx512 {

void widen(const Float16* source, float* destination, std::int64_t count);
void narrow(const float* source, Float16* destination, std::int64_t count);
void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y);
void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);
void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);
void multiplyHalfPanels(const Float16* panels, std::int64_t rows, std::int64_t columns, const float* x,
                        std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);

}  // namespace Platform::ML::Primitives::Avx512
