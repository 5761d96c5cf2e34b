/*
 * Times three stages of using the English fixture tokenizer: loading it whole, reading and parsing
 * its data file alone, and encoding one sentence. The first minus the second is roughly the cost
 * of the config file and of building the tables.
 */
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"

using namespace Platform::Tokenizers;

namespace {

const std::filesystem::path englishFolder = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer";

// The whole load: both files read and parsed, tables built. Target: under 30 ms.
void loadFixtureTokenizer(benchmark::State& state) {
    for (auto _ : state) {
        BpeTokenizer tokenizer(*readTokenizerConfig(englishFolder), readTokenizerData(englishFolder), true);
        benchmark::DoNotOptimize(tokenizer);
    }
}
BENCHMARK(loadFixtureTokenizer)->Unit(benchmark::kMillisecond);

void parseTokenizerFile(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readTokenizerData(englishFolder));
}
BENCHMARK(parseTokenizerFile)->Unit(benchmark::kMillisecond);

// The tokenizer is built before the loop, so its loading stays out of the timing and each pass
// encodes with the same instance.
void encodeSentence(benchmark::State& state) {
    const BpeTokenizer tokenizer(*readTokenizerConfig(englishFolder), readTokenizerData(englishFolder), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokenizer.encode(" And so, my fellow Americans: ask not what your country can do for you."));
    }
}
BENCHMARK(encodeSentence)->Unit(benchmark::kMicrosecond);

}  // namespace
