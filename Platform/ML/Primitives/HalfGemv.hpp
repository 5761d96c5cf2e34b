#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Primitives {

// y = A · x for a row-major half-precision matrix A (rows × columns, row stride lda), widening A inside
// the kernel so that it is read once at half the bytes of a float matrix. The rows are shared between
// the worker pool's threads.
void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y);

// Y = X · Aᵀ for a few rows of x (row stride ldx) into rows of y (row stride ldy): y[r][o] = Σ_c A[o][c] ·
// x[r][c]. Each row of A is read from memory once for up to eight rows of x, so a batch of a few rows
// costs about one pass over A; each row of y is exactly gemvHalf of its row of x. The rows of A are
// shared between the worker pool's threads.
void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);

// The same product on the calling thread alone, for callers that already split their work.
void gemvHalfSingleThreaded(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                            const float* x, float* y);

// y = Aᵀ · x, that is y[c] = Σ_r A[r][c] · x[r], on the calling thread; y (columns long) is overwritten.
void gemvHalfTransposed(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                        float* y);

// The same for several rows of x (row stride ldx) into rows of y (row stride ldy), on the calling
// thread: each row of A is widened once for a group of them, and each row of y is exactly
// gemvHalfTransposed of its row of x.
void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy);

}  // namespace Platform::ML::Primitives
