/*
 * Supplies the model benchmarks with a generated model folder and two speed figures of the
 * machine, one for arithmetic and one for reading memory. Both figures follow one pattern: static
 * buffers built by the first call, one untimed pass, then a fixed number of passes under the
 * steady clock, scaled to billions per second. The GEMM output buffer is shared by all calls, so
 * that figure must not be measured from two threads at once.
 */
#include "BenchmarkModels.hpp"

#include <chrono>
#include <numeric>
#include <vector>

#include <benchmark/benchmark.h>

#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace Platform::ML::Benchmarks {

namespace {

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

const std::filesystem::path& benchmarkModelFolder(const std::string& geometry) {
    return tools::ModelFolder::sharedModelFolder(geometry,
                                                 std::filesystem::path(FENDRAL_FIXTURES) / "whisper-multilingual-tokenizer");
}

double measuredSgemmGflops() {
    // The products of an encoder layer's feed-forward half, all threads.
    constexpr std::int64_t m = 1500, n = 2048, k = 512;
    static const std::vector<float> a(m * k, 0.5f), b(k * n, 0.25f);
    static std::vector<float> c(m * n);
    const auto run = [&] {
        Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::yes, m, n, k, 1.0f, a.data(), k, b.data(), k,
                         0.0f, c.data(), n);
    };
    run();
    constexpr int repetitions = 8;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) run();
    // Each of the m * n results takes k multiplies and k adds, hence the 2: one product is 3.15
    // billion operations, the eight timed ones 25.2 billion.
    return 2.0 * m * n * k * repetitions / seconds(std::chrono::steady_clock::now() - start) / 1e9;
}

double measuredReadBandwidthGBs() {
    // A buffer far beyond the caches, summed by every thread of the pool the decoder uses.
    static const std::vector<float> buffer(64 << 20, 1.0f);
    auto& pool = Primitives::WorkerPool::current();
    const std::int64_t parts = pool.threadCount();
    // Rounded down, and the loop below reads whole groups of eight, so a few floats at the end of
    // a part may go unread, which is negligible beside 64 Mi floats.
    const std::int64_t partLength = static_cast<std::int64_t>(buffer.size()) / parts;
    std::vector<float> sums(parts);
    const auto sweep = [&] {
        pool.parallelFor(parts, [&](std::int64_t part) {
            // Eight partial sums keep the adds from serialising on one register.
            float lanes[8] = {};
            const auto* values = buffer.data() + part * partLength;
            for (std::int64_t j = 0; j + 8 <= partLength; j += 8) {
                for (int lane = 0; lane < 8; ++lane) lanes[lane] += values[j + lane];
            }
            sums[part] = std::accumulate(lanes, lanes + 8, 0.0f);
        });
    };
    sweep();
    constexpr int repetitions = 4;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) sweep();
    // Marks the sums as used, so that the compiler cannot drop the reads that produced them.
    benchmark::DoNotOptimize(sums.data());
    return static_cast<double>(buffer.size() * sizeof(float)) * repetitions /
           seconds(std::chrono::steady_clock::now() - start) / 1e9;
}

}  // namespace Platform::ML::Benchmarks
