#pragma once

#include <cstdint>
#include <string>

namespace Bench::Blas {

// C (m × n, row stride n) = X (m × k) · Wᵀ (W n × k) on the calling thread, with each library's own
// single-threaded product; the benchmark shares tiles of rows between threads as the runtime's gemm does.
void blisProduct(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, const float* w, float* c);
void onednnProduct(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, const float* w, float* c);

// The kernels each library chose: "haswell", "avx2", ... (OPENBLAS_CORETYPE, BLIS_ARCH_TYPE and
// ONEDNN_MAX_CPU_ISA pin them).
std::string blisKernels();
std::string onednnKernels();

}  // namespace Bench::Blas
