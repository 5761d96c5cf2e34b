// The single-precision encoder's products in OpenBLAS, BLIS and oneDNN, each cut into the runtime's
// tiles of rows and shared between the worker pool's threads as the runtime's gemm shares OpenBLAS's.
// On processors without AVX512-BF16 these products decide an encoder window's time. To measure such a
// processor here, pin every library to AVX2:
//   OPENBLAS_CORETYPE=Haswell BLIS_ARCH_TYPE=3 ONEDNN_MAX_CPU_ISA=AVX2 SABLON_ISA=avx2
//   taskset -c 0,1 build/release/bench/Blas/BlasLibraryBenchmarks
// (BLIS_ARCH_TYPE takes BLIS's number for a sub-configuration: 3 is haswell, 6 zen3; left unset,
// Debian's BLIS 0.9 falls back to its generic loops on a Zen 5.) Each benchmark's label names the
// kernels the library chose; error_eps is the worst error of a sample of sums against double precision,
// in float epsilons of the sum of the terms' magnitudes: a few means an exact single-precision product.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "bench/Blas/TiledProducts.hpp"

extern "C" char* openblas_get_corename();

namespace Bench::Blas {
namespace {

namespace Primitives = Platform::ML::Primitives;

enum class Library { openblas, blis, onednn };

struct Shape {
    std::int64_t m, n, k;
};

// An encoder layer's products over 1500 positions for tiny, base and small (d, then 4d), and one
// head's attention scores and weighted values.
const Shape encoderShapes[] = {{1500, 384, 384},  {1500, 1536, 384}, {1500, 384, 1536}, {1500, 512, 512},
                               {1500, 2048, 512}, {1500, 512, 2048}, {1500, 768, 768},  {1500, 3072, 768},
                               {1500, 768, 3072}, {1500, 1500, 64},  {1500, 64, 1500}};

void multiply(Library library, const Shape& shape, const float* x, const float* w, float* c) {
    const auto [m, n, k] = shape;
    if (library == Library::openblas) {
        Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::yes, m, n, k, 1.0f, x, k, w, k, 0.0f, c, n);
        return;
    }
    const auto product = library == Library::blis ? blisProduct : onednnProduct;
    const auto tiles = (m + Primitives::gemmTileRows - 1) / Primitives::gemmTileRows;
    Primitives::WorkerPool::current().parallelFor(tiles, [&](std::int64_t tile) {
        const auto first = tile * Primitives::gemmTileRows;
        product(std::min(Primitives::gemmTileRows, m - first), n, k, x + first * k, w, c + first * n);
    });
}

// The worst error of sampled sums, in epsilons of the sum of the magnitudes of their terms.
double worstError(const Shape& shape, const std::vector<float>& x, const std::vector<float>& w, const std::vector<float>& c) {
    double worst = 0;
    for (std::int64_t i = 0; i < shape.m; i += 37) {
        for (std::int64_t j = 0; j < shape.n; j += 13) {
            double exact = 0, magnitude = 0;
            for (std::int64_t q = 0; q < shape.k; ++q) {
                const double term = static_cast<double>(x[i * shape.k + q]) * w[j * shape.k + q];
                exact += term;
                magnitude += std::abs(term);
            }
            const auto value = c[i * shape.n + j];
            if (!std::isfinite(value)) return std::numeric_limits<double>::infinity();
            worst = std::max(worst, std::abs(value - exact) / magnitude);
        }
    }
    return worst / std::numeric_limits<float>::epsilon();
}

std::string kernelsOf(Library library) {
    switch (library) {
        case Library::openblas: return openblas_get_corename();
        case Library::blis: return blisKernels();
        case Library::onednn: return onednnKernels();
    }
    return {};
}

void product(benchmark::State& state, Library library, Shape shape) {
    std::mt19937 generator(7);
    std::normal_distribution<float> normal;
    std::vector<float> x(static_cast<std::size_t>(shape.m * shape.k)), w(static_cast<std::size_t>(shape.n * shape.k));
    std::vector<float> c(static_cast<std::size_t>(shape.m * shape.n));
    for (auto& value : x) value = normal(generator);
    for (auto& value : w) value = normal(generator);
    for (auto _ : state) {
        multiply(library, shape, x.data(), w.data(), c.data());
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * shape.m * shape.n * shape.k * static_cast<double>(state.iterations()) / 1e9,
                                                   benchmark::Counter::kIsRate);
    state.counters["error_eps"] = worstError(shape, x, w, c);
    state.counters["threads"] = Primitives::WorkerPool::current().threadCount();
    state.SetLabel(kernelsOf(library));
}

const bool registered = [] {
    // Shape by shape, so that a machine's changing load weighs on the three libraries alike.
    for (const auto& shape : encoderShapes) {
        for (const auto& [library, name] : {std::pair{Library::openblas, "openblas"}, {Library::blis, "blis"}, {Library::onednn, "onednn"}}) {
            const auto label = std::string("EncoderProduct/") + name + "/" + std::to_string(shape.m) + "x" +
                               std::to_string(shape.n) + "x" + std::to_string(shape.k);
            benchmark::RegisterBenchmark(label.c_str(), product, library, shape)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace Bench::Blas
