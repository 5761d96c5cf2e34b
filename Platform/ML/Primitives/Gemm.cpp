#include "Platform/ML/Primitives/Gemm.hpp"

#include <algorithm>
#include <mutex>

#include <cblas.h>

#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

CBLAS_TRANSPOSE blasTranspose(Transpose transpose) { return transpose == Transpose::yes ? CblasTrans : CblasNoTrans; }

// OpenBLAS's thread count is one setting for the whole process, and changing it while another thread
// multiplies is unsafe, so it cannot follow each engine's budget. It runs single-threaded instead, and
// the tiles share the calling engine's worker pool: every product stays within that engine's budget.
void makeBlasSingleThreaded() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

}  // namespace

void gemm(Transpose transposeA, Transpose transposeB, std::int64_t m, std::int64_t n, std::int64_t k, float alpha,
          const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc) {
    makeBlasSingleThreaded();
    const auto tiles = (m + gemmTileRows - 1) / gemmTileRows;
    WorkerPool::current().parallelFor(tiles, [&](std::int64_t tile) {
        const auto first = tile * gemmTileRows;
        const auto rows = std::min(gemmTileRows, m - first);
        const auto* tileA = transposeA == Transpose::yes ? a + first : a + first * lda;
        cblas_sgemm(CblasRowMajor, blasTranspose(transposeA), blasTranspose(transposeB), static_cast<blasint>(rows),
                    static_cast<blasint>(n), static_cast<blasint>(k), alpha, tileA, static_cast<blasint>(lda), b,
                    static_cast<blasint>(ldb), beta, c + first * ldc, static_cast<blasint>(ldc));
    });
}

}  // namespace Platform::ML::Primitives
