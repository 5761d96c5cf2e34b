/*
 * Passes a row-major matrix product to the BLAS's cblas_sgemm, after making sure that the thread
 * budget is set.
 */
#include "Platform/ML/Primitives/Gemm.hpp"

#include <cblas.h>

#include "Platform/ML/Primitives/ThreadBudget.hpp"

namespace Platform::ML::Primitives {

void gemm(Transpose transposeA, Transpose transposeB, std::int64_t m, std::int64_t n, std::int64_t k, float alpha,
          const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc) {
    // The BLAS's thread count must be in place before its first product.
    ThreadBudget::threads();
    const auto blasTranspose = [](Transpose transpose) { return transpose == Transpose::yes ? CblasTrans : CblasNoTrans; };
    // Sizes and strides are narrowed to blasint, so they must fit its range; lda, ldb and ldc
    // count elements, not bytes.
    cblas_sgemm(CblasRowMajor, blasTranspose(transposeA), blasTranspose(transposeB), static_cast<blasint>(m),
                static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
                static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

}  // namespace Platform::ML::Primitives
