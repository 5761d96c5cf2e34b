/*
 * Times the same matrix products in single precision, bfloat16 and int8, so that their rates can
 * be compared shape by shape. Registration happens during static initialisation, pairing each
 * shape with the kernels. Every benchmark fills constant operands and prepares its weights before
 * the timed loop, repeats one product into the same output, and then reports its rate.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace Platform::ML::Benchmarks {

namespace {

// The encoder's products, C (m × n) = A (m × depth) · Wᵀ: tiny's and base's q/k/v, output, fc1 and fc2
// shapes over a window's 1500 positions. Both sides run on all of the process's threads.
struct ProductShape {
    std::int64_t m, n, depth;
};

// Each entry is {m, n, depth}. At width 384, {1500, 1536, 384} widens to four times the width and
// {1500, 384, 1536} narrows back; the second row does the same for width 512.
const std::vector<ProductShape> encoderShapes{{1500, 384, 384},  {1500, 1536, 384}, {1500, 384, 1536},
                                              {1500, 512, 512},  {1500, 2048, 512}, {1500, 512, 2048}};

std::vector<float> filled(std::int64_t count, float value) { return std::vector<float>(static_cast<std::size_t>(count), value); }

void reportRate(benchmark::State& state, const ProductShape& shape) {
    // Holds the work of one iteration; the library multiplies it by the iteration count and
    // divides by the time. For 1500x384x384 it is 0.442, so 10 ms an iteration reads as about 44
    // GFLOP/s.
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * static_cast<double>(shape.m * shape.n * shape.depth) / 1e9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void singlePrecision(benchmark::State& state, ProductShape shape) {
    const auto a = filled(shape.m * shape.depth, 0.5f), w = filled(shape.n * shape.depth, 0.25f);
    auto c = filled(shape.m * shape.n, 0.0f);
    for (auto _ : state) {
        // w holds n rows of depth values, hence the transpose and the leading dimension of depth.
        // The zero beta makes each iteration overwrite c instead of adding to it.
        Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::yes, shape.m, shape.n, shape.depth, 1.0f,
                         a.data(), shape.depth, w.data(), shape.depth, 0.0f, c.data(), shape.n);
        benchmark::DoNotOptimize(c.data());
    }
    reportRate(state, shape);
}

void bfloat16(benchmark::State& state, ProductShape shape) {
    const auto a = filled(shape.m * shape.depth, 0.5f), w = filled(shape.n * shape.depth, 0.25f);
    // Converted once, outside the loop, so the rate covers the product and not the preparation of
    // the weights.
    const auto panels = Primitives::BFloat16Panels::fromFloats(w.data(), shape.depth, shape.n, 1, shape.depth);
    auto c = filled(shape.m * shape.n, 0.0f);
    std::vector<std::uint16_t> scratch;
    for (auto _ : state) {
        Primitives::gemmBFloat16(shape.m, a.data(), shape.depth, panels, c.data(), shape.n, false, scratch);
        benchmark::DoNotOptimize(c.data());
    }
    reportRate(state, shape);
}

void int8(benchmark::State& state, ProductShape shape) {
    const auto a = filled(shape.m * shape.depth, 0.5f);
    const std::vector<Float16> w(static_cast<std::size_t>(shape.n * shape.depth), Float16(0.25f));
    auto matrix = Primitives::Int8Matrix::fromHalves(w.data(), shape.n, shape.depth);
    // Done before timing starts, like the conversion from halves above.
    matrix.pack();
    auto c = filled(shape.m * shape.n, 0.0f);
    Primitives::Int8Activations scratch;
    for (auto _ : state) {
        Primitives::gemmInt8(shape.m, a.data(), shape.depth, matrix, c.data(), shape.n, false, scratch);
        benchmark::DoNotOptimize(c.data());
    }
    reportRate(state, shape);
}

// The initialiser is run for its side effect, and the bool only gives it a variable to initialise.
// It reads encoderShapes, which must stay defined above it in this file to be constructed first.
const bool registered = [] {
    for (const auto& shape : encoderShapes) {
        const auto name = std::to_string(shape.m) + "x" + std::to_string(shape.n) + "x" + std::to_string(shape.depth);
        benchmark::RegisterBenchmark(("Gemm/single/" + name).c_str(), singlePrecision, shape)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // The list of benchmarks therefore differs between machines, while the single and int8
        // entries are registered regardless.
        if (Primitives::bfloat16ProductsAvailable()) {
            benchmark::RegisterBenchmark(("Gemm/bfloat16/" + name).c_str(), bfloat16, shape)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("Gemm/int8/" + name).c_str(), int8, shape)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

}  // namespace Platform::ML::Benchmarks
