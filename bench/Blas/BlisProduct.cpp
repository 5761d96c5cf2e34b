#include "bench/Blas/TiledProducts.hpp"

#include <blis.h>

namespace Bench::Blas {

void blisProduct(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, const float* w, float* c) {
    float one = 1.0f, zero = 0.0f;
    // W read as Wᵀ through its strides: k × n with row stride 1 and column stride k.
    bli_sgemm(BLIS_NO_TRANSPOSE, BLIS_NO_TRANSPOSE, m, n, k, &one, const_cast<float*>(x), k, 1, const_cast<float*>(w), 1,
              k, &zero, c, n, 1);
}

std::string blisKernels() { return bli_arch_string(bli_arch_query_id()); }

}  // namespace Bench::Blas
