#include "BenchmarkModels.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "Platform/ML/Primitives/Gemm.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace Platform::ML::Benchmarks {

namespace {

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

const std::filesystem::path& benchmarkModelFolder(const std::string& geometry) {
    static std::map<std::string, std::unique_ptr<tools::ModelFolder::TemporaryModelFolder>> folders;
    auto& folder = folders[geometry];
    if (!folder) {
        tools::ModelFolder::RandomModelFolderOptions options;
        options.geometry = tools::ModelFolder::namedGeometry(geometry).value();
        options.seed = 1;
        options.tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-multilingual-tokenizer";
        folder = std::make_unique<tools::ModelFolder::TemporaryModelFolder>(options);
    }
    return folder->path();
}

double measuredSgemmGflops() {
    static const double rate = [] {
        constexpr std::int64_t m = 1500, n = 2048, k = 512;
        std::vector<float> a(m * k, 0.5f), b(k * n, 0.25f), c(m * n);
        Primitives::setGemmThreads(0);
        const auto run = [&] {
            Primitives::gemm(Primitives::Transpose::no, Primitives::Transpose::yes, m, n, k, 1.0f, a.data(), k, b.data(),
                             k, 0.0f, c.data(), n);
        };
        run();
        constexpr int repetitions = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repetitions; ++i) run();
        return 2.0 * m * n * k * repetitions / seconds(std::chrono::steady_clock::now() - start) / 1e9;
    }();
    return rate;
}

double measuredReadBandwidthGBs() {
    static const double rate = [] {
        std::vector<float> buffer(64 << 20, 1.0f);  // 256 MiB
        volatile float sink = 0.0f;
        sink = sink + std::accumulate(buffer.begin(), buffer.end(), 0.0f);
        constexpr int repetitions = 4;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repetitions; ++i) {
            // Eight partial sums keep the adds from serialising on one register.
            float sums[8] = {};
            for (std::size_t j = 0; j < buffer.size(); j += 8) {
                for (int lane = 0; lane < 8; ++lane) sums[lane] += buffer[j + lane];
            }
            sink = sink + std::accumulate(sums, sums + 8, 0.0f);
        }
        return static_cast<double>(buffer.size() * sizeof(float)) * repetitions /
               seconds(std::chrono::steady_clock::now() - start) / 1e9;
    }();
    return rate;
}

}  // namespace Platform::ML::Benchmarks
