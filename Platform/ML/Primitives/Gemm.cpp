#include "Platform/ML/Primitives/Gemm.hpp"

#include <thread>

#include <cblas.h>

namespace Platform::ML::Primitives {

void gemm(Transpose transposeA, Transpose transposeB, std::int64_t m, std::int64_t n, std::int64_t k, float alpha,
          const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float beta, float* c, std::int64_t ldc) {
    const auto blasTranspose = [](Transpose transpose) { return transpose == Transpose::yes ? CblasTrans : CblasNoTrans; };
    cblas_sgemm(CblasRowMajor, blasTranspose(transposeA), blasTranspose(transposeB), static_cast<blasint>(m),
                static_cast<blasint>(n), static_cast<blasint>(k), alpha, a, static_cast<blasint>(lda), b,
                static_cast<blasint>(ldb), beta, c, static_cast<blasint>(ldc));
}

void setGemmThreads(int threadCount) {
    const auto available = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto wanted = threadCount > 0 ? std::min(threadCount, available) : available;
    // Changing the count while another thread multiplies is unsafe in the BLAS; leave it when it holds.
    if (openblas_get_num_threads() != wanted) openblas_set_num_threads(wanted);
}

}  // namespace Platform::ML::Primitives
