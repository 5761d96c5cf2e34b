#pragma once

#include <cstdint>

namespace Platform::ML::Primitives {

enum class Transpose { no, yes };

// Rows of C one BLAS call computes. The tiles are the same whatever the thread count: OpenBLAS's sums
// for an element depend on how the rows around it are split (its own threads change them), so fixed
// tiles give the same bits on one thread or many. An encoder's 1500 positions make eight tiles of 192
// rows, as many for each of two, four or eight threads; on one thread they cost 2-4 % against a single
// call (each tile packs the weights again), on two they ran 3-13 % faster than OpenBLAS's own threads.
inline constexpr std::int64_t gemmTileRows = 192;

// C = alpha · op(A) · op(B) + beta · C on row-major single-precision matrices, where op(A) is m × k
// and op(B) is k × n; lda, ldb and ldc are row strides in elements. Runs on the current worker pool;
// the result is the same whatever its thread count.
void gemm(Transpose transposeA, Transpose transposeB, std::int64_t m, std::int64_t n, std::int64_t k, float alpha,
          const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc);

}  // namespace Platform::ML::Primitives
