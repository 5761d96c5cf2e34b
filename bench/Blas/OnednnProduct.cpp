/*
 * Runs one tile's product through oneDNN's sgemm and names the instruction set that oneDNN
 * selected.
 */
#include "bench/Blas/TiledProducts.hpp"

#include <omp.h>
#include <oneapi/dnnl/dnnl.h>

namespace Bench::Blas {

// The OpenMP thread count belongs to the calling thread, so each call sets it again, whichever
// pool thread runs the tile.
void onednnProduct(std::int64_t m, std::int64_t n, std::int64_t k, const float* x, const float* w, float* c) {
    // Debian's oneDNN runs on OpenMP: one thread per tile, as the other libraries.
    omp_set_num_threads(1);
    // Beta 0 overwrites c, so its earlier contents don't matter.
    dnnl_sgemm('N', 'T', m, n, k, 1.0f, x, k, w, k, 0.0f, c, n);
}

std::string onednnKernels() {
    switch (dnnl_get_effective_cpu_isa()) {
        case dnnl_cpu_isa_avx2: return "avx2";
        case dnnl_cpu_isa_avx2_vnni: return "avx2-vnni";
        case dnnl_cpu_isa_avx512_core: return "avx512";
        case dnnl_cpu_isa_avx512_core_vnni: return "avx512-vnni";
        case dnnl_cpu_isa_avx512_core_bf16: return "avx512-bf16";
        case dnnl_cpu_isa_avx512_core_amx: return "amx";
        default: return "other";
    }
}

}  // namespace Bench::Blas
