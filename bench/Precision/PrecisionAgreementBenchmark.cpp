// How far cheaper products move the engine's greedy tokens: a seeded random model folder transcribes a
// synthesised recording with half-precision weights and single-precision products, then with each
// cheaper setting, and the token sequences are compared. Once one token differs, everything decoded
// after it in that window may too, so the first difference says more than the fraction.
// Temperature fallbacks are off: they would sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Sablon/Facade/Sablon.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace {

using Platform::ML::ProductPrecision;
using Platform::ML::WeightPrecision;

constexpr std::size_t sampleRate = 16000;
const char* const geometries[] = {"tiny", "base"};
const std::int64_t clipSeconds[] = {11, 300};

struct Setting {
    const char* name;
    ProductPrecision products;
    WeightPrecision weights;
};

const Setting settings[] = {{"bfloat16", ProductPrecision::bfloat16, WeightPrecision::asStored},
                            {"int8", ProductPrecision::single, WeightPrecision::int8},
                            {"int8+bfloat16", ProductPrecision::bfloat16, WeightPrecision::int8}};

const std::filesystem::path& modelFolder(const std::string& geometry) {
    return tools::ModelFolder::sharedModelFolder(geometry,
                                                 std::filesystem::path(FENDRAL_FIXTURES) / "whisper-multilingual-tokenizer");
}

// A gliding voiced sound with pauses, over quiet noise, so that windows differ from each other.
std::vector<float> recording(std::int64_t seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds) * sampleRate);
    std::mt19937 generator(11);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double time = static_cast<double>(index) / sampleRate;
        const double pitch = 120 + 60 * std::sin(2 * M_PI * time / 7.0);
        phase += 2 * M_PI * pitch / sampleRate;
        const bool voiced = std::fmod(time, 5.0) < 3.5;
        samples[index] = noise(generator) + (voiced ? static_cast<float>(0.2 * std::sin(phase) + 0.1 * std::sin(3 * phase)) : 0.0f);
    }
    return samples;
}

std::vector<std::int64_t> greedyTokens(const std::string& geometry, const std::vector<float>& audio,
                                       ProductPrecision products, WeightPrecision weights) {
    Sablon::ModelComputeOptions compute;
    compute.encoderProductPrecision = products;
    compute.weightPrecision = weights;
    Sablon::Sablon engine(Sablon::SablonConfig{.modelFolder = modelFolder(geometry),
                                               .tokenizerFolder = modelFolder(geometry),
                                               .computeOptions = compute,
                                               .verbose = false,
                                               .load = true,
                                               .download = false});
    std::vector<std::int64_t> tokens;
    for (const auto& result :
         engine.transcribe(audio, Sablon::DecodingOptions({.language = "en", .temperatureFallbackCount = 0}))) {
        for (const auto& segment : result->segments()) tokens.insert(tokens.end(), segment.tokens.begin(), segment.tokens.end());
    }
    return tokens;
}

void PrecisionAgreement(benchmark::State& state) {
    const std::string geometry = geometries[state.range(0)];
    const auto seconds = clipSeconds[state.range(1)];
    const auto& setting = settings[state.range(2)];
    const auto audio = recording(seconds);
    static std::map<std::pair<std::string, std::int64_t>, std::vector<std::int64_t>> references;
    auto& reference = references[{geometry, seconds}];
    if (reference.empty()) reference = greedyTokens(geometry, audio, ProductPrecision::single, WeightPrecision::asStored);
    std::vector<std::int64_t> tokens;
    for (auto _ : state) tokens = greedyTokens(geometry, audio, setting.products, setting.weights);

    const auto longer = std::max(reference.size(), tokens.size());
    const auto shorter = std::min(reference.size(), tokens.size());
    std::size_t same = 0;
    for (std::size_t i = 0; i < shorter; ++i) same += reference[i] == tokens[i];
    const auto mismatch = std::mismatch(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(shorter),
                                        tokens.begin());
    const auto firstDifference = static_cast<double>(mismatch.first - reference.begin());
    state.counters["reference_tokens"] = static_cast<double>(reference.size());
    state.counters["tokens"] = static_cast<double>(tokens.size());
    state.counters["identical_fraction"] = longer == 0 ? 1.0 : static_cast<double>(same) / static_cast<double>(longer);
    // The index of the first token that differs; the length of the shorter sequence when none does.
    state.counters["first_difference"] = firstDifference;
    state.SetLabel(geometry + ", " + std::to_string(seconds) + " s, " + setting.name + " against half precision");
}

BENCHMARK(PrecisionAgreement)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
