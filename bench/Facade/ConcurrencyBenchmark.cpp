#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Sablon/Facade/Sablon.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

// Several arrays transcribed at once share the machine's threads with the kernels inside each
// transcription: the batch should take no longer than the same arrays one after another.
namespace {

const char* const geometries[] = {"tiny", "base"};
constexpr int arrayCount = 5;

struct LoadedEngine {
    std::unique_ptr<tools::ModelFolder::TemporaryModelFolder> folder;
    std::unique_ptr<Sablon::Sablon> engine;
};

Sablon::Sablon& engine(const std::string& geometry) {
    static std::map<std::string, LoadedEngine> engines;
    auto& loaded = engines[geometry];
    if (!loaded.engine) {
        loaded.folder = std::make_unique<tools::ModelFolder::TemporaryModelFolder>(tools::ModelFolder::RandomModelFolderOptions{
            .geometry = *tools::ModelFolder::namedGeometry(geometry),
            .seed = 1,
            .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
            .alignmentHeads = std::nullopt});
        const auto path = loaded.folder->path().string();
        loaded.engine = std::make_unique<Sablon::Sablon>(
            Sablon::SablonConfig{.modelFolder = path, .tokenizerFolder = path, .verbose = false, .load = true, .download = false});
    }
    return *loaded.engine;
}

// Thirty seconds of a tone of its own per array.
std::vector<std::vector<float>> arrays() {
    std::vector<std::vector<float>> result;
    for (int index = 0; index < arrayCount; ++index) {
        auto& samples = result.emplace_back(30 * 16000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.2f * std::sin(2 * static_cast<float>(M_PI) * (150.0f + 30.0f * index) * static_cast<float>(i) / 16000);
        }
    }
    return result;
}

// Mode 0: one call with the five arrays (a batch); mode 1: five calls, one after another.
void FiveArrays(benchmark::State& state) {
    const std::string geometry = geometries[state.range(0)];
    const bool batch = state.range(1) == 0;
    auto& sablon = engine(geometry);
    const auto audio = arrays();
    for (auto _ : state) {
        if (batch) {
            benchmark::DoNotOptimize(sablon.transcribe(audio));
        } else {
            for (const auto& samples : audio) benchmark::DoNotOptimize(sablon.transcribe(std::span<const float>(samples)));
        }
    }
    state.SetLabel(geometry + (batch ? ", at once" : ", one after another"));
}

BENCHMARK(FiveArrays)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
