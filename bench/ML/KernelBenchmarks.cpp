/*
 * Times matrix-vector kernels for half-precision and int8 weights at two matrix sizes, once per
 * instruction set that has a kernel table. The cases are registered while static variables are
 * initialised, so they exist before the benchmark library starts running. Each benchmark function
 * fetches its table and fills constant inputs outside the timed loop, then repeats a single kernel
 * call inside it. Throughput is given in bytes of weights, which can be set against memory
 * bandwidth.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ML/Primitives/Kernels.hpp"

namespace Platform::ML::Benchmarks {

namespace {

using Primitives::InstructionSet;

// One thread's half-precision matrix-vector product in each instruction set this processor runs: a
// decoder projection that stays in the caches and a logits matrix that does not.
void gemvHalf(benchmark::State& state, InstructionSet instructionSet, std::int64_t rows, std::int64_t columns) {
    const auto& kernels = *Primitives::kernelsFor(instructionSet);
    const std::vector<Float16> a(static_cast<std::size_t>(rows * columns), Float16(0.5f));
    const std::vector<float> x(static_cast<std::size_t>(columns), 0.25f);
    std::vector<float> y(static_cast<std::size_t>(rows));
    for (auto _ : state) {
        kernels.gemvHalf(a.data(), rows, columns, columns, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    // Only the weights count as bytes, not x or y: 51865 x 384 half-precision values make
    // 39,832,320 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * rows * columns * static_cast<std::int64_t>(sizeof(Float16)));
}

// The panel layout's product for the rows of one step: one sequence, or five beams reading the
// weights once.
void halfPanels(benchmark::State& state, InstructionSet instructionSet, std::int64_t rows, std::int64_t columns,
                std::int64_t xRows) {
    const auto& kernels = *Primitives::kernelsFor(instructionSet);
    // Rounds the row count up to whole panels of 32, because a partly used last panel still takes
    // full space: 51865 rows need 1621 panels, so room for 51872 rows, while 384 rows fit 12
    // panels exactly.
    const std::vector<Float16> panels(static_cast<std::size_t>((rows + 31) / 32 * 32 * columns), Float16(0.5f));
    const std::vector<float> x(static_cast<std::size_t>(xRows * columns), 0.25f);
    std::vector<float> y(static_cast<std::size_t>(xRows * rows));
    for (auto _ : state) {
        kernels.multiplyHalfPanels(panels.data(), rows, columns, x.data(), xRows, columns, y.data(), rows);
        benchmark::DoNotOptimize(y.data());
    }
    // The weights count once whatever xRows is, and the padding rows not at all, so the five-row
    // case reports the speed of one pass over the weights that serves five products.
    state.SetBytesProcessed(state.iterations() * rows * columns * static_cast<std::int64_t>(sizeof(Float16)));
}

// The same products with int8 weights, one row of x rounded to int8 beforehand.
void gemvInt8(benchmark::State& state, InstructionSet instructionSet, std::int64_t rows, std::int64_t columns) {
    const auto& kernels = *Primitives::kernelsFor(instructionSet);
    const std::vector<std::int8_t> a(static_cast<std::size_t>(rows * columns), 3);
    const std::vector<float> scales(static_cast<std::size_t>(rows), 0.01f);
    // Each row of a holds `columns` threes, so its sum is 3 * columns, 1152 for 384 columns. The
    // fill value of a and this factor have to change together.
    const std::vector<std::int32_t> sums(static_cast<std::size_t>(rows), static_cast<std::int32_t>(3 * columns));
    const std::vector<std::uint8_t> x(static_cast<std::size_t>(columns), 140);
    const float xScale = 0.02f;
    std::vector<float> y(static_cast<std::size_t>(rows));
    for (auto _ : state) {
        kernels.multiplyInt8(a.data(), rows, columns, columns, scales.data(), sums.data(), x.data(), 1, columns, &xScale,
                             y.data(), rows, false);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetBytesProcessed(state.iterations() * rows * columns);
}

const bool registered = [] {
    for (const auto instructionSet : Primitives::allInstructionSets) {
        // A null result means there is no table for this set. Skipping it here is what lets the
        // benchmark functions above dereference kernelsFor without a check.
        if (!Primitives::kernelsFor(instructionSet)) continue;
        for (const auto& [rows, columns] : {std::pair<std::int64_t, std::int64_t>{384, 384}, {51865, 384}}) {
            const auto name = "GemvHalf/" + std::string(nameOf(instructionSet)) + "/" + std::to_string(rows) + "x" +
                              std::to_string(columns);
            benchmark::RegisterBenchmark(name.c_str(), gemvHalf, instructionSet, rows, columns)
                ->Unit(benchmark::kMicrosecond);
            for (const std::int64_t xRows : {1, 5}) {
                const auto panelsName = "HalfPanels/" + std::string(nameOf(instructionSet)) + "/" +
                                        std::to_string(rows) + "x" + std::to_string(columns) + "/rows:" +
                                        std::to_string(xRows);
                benchmark::RegisterBenchmark(panelsName.c_str(), halfPanels, instructionSet, rows, columns, xRows)
                    ->Unit(benchmark::kMicrosecond);
            }
            const auto int8Name = "GemvInt8/" + std::string(nameOf(instructionSet)) + "/" + std::to_string(rows) +
                                  "x" + std::to_string(columns);
            benchmark::RegisterBenchmark(int8Name.c_str(), gemvInt8, instructionSet, rows, columns)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace

}  // namespace Platform::ML::Benchmarks
