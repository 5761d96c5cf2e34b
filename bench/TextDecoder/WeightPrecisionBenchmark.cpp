#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "RandomDecoder.hpp"
#include "Sablon/ModelConversion/ModelFolderWriter.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"
#include "tools/ModelFolder/SeededWeights.hpp"

namespace {

namespace fs = std::filesystem;
using Platform::ML::Float16;

// The base geometry's decoder written with every tensor in single precision, as `convert-checkpoint
// --float32` writes a single-precision checkpoint, or in half precision.
struct DecoderFolder {
    fs::path root;

    explicit DecoderFolder(bool singlePrecision) {
        auto pattern = (fs::temp_directory_path() / "weight-precision-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
        root = pattern;
        const auto tokenizerFolder = DecoderBenchmarks::fixtures / "whisper-multilingual-tokenizer";
        const auto tokenizer = Sablon::ModelConversion::TokenizerFacts::read(tokenizerFolder);
        Sablon::ModelConversion::ModelFolderContents contents;
        contents.geometry = tools::ModelFolder::namedGeometry("base").value();
        contents.geometry.vocabSize = tokenizer.vocabularySize;
        contents.prompt = tokenizer.prompt;
        contents.includePrefill = false;
        contents.tokenizerDirectory = tokenizerFolder;
        const tools::ModelFolder::SeededWeights weights(7);
        Sablon::ModelConversion::writeModelFolder(root, contents, [&](const auto& tensor) -> Sablon::ModelConversion::TensorData {
            auto halves = weights(tensor);
            if (!singlePrecision) return halves;
            std::vector<float> floats(halves.size());
            Platform::ML::Primitives::widen(halves.data(), floats.data(), static_cast<std::int64_t>(halves.size()));
            return floats;
        });
    }
    ~DecoderFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The first two fields of statm count pages, so the resident one is multiplied by the page size.
// If the file cannot be read the result is 0.
std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Matrices run in half precision whatever the folder stores: a single-precision folder is narrowed
// once at load, which costs load time and resident memory and gives the same outputs.
void BM_LoadDecoderByStoredPrecision(benchmark::State& state, bool singlePrecision) {
    const DecoderFolder folder(singlePrecision);
    const auto model = folder.root / "TextDecoder.mlmodelc";
    double residentGrowth = 0;
    for (auto _ : state) {
        const auto before = residentBytes();
        const auto loaded = Platform::ML::Model::load(model);
        // Overwritten on each pass, so the counter shows the last load. The previous pass's model
        // is already destroyed by then, and memory the allocator kept from it can make this growth
        // smaller than that of a first load.
        residentGrowth = static_cast<double>(residentBytes() - before);
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["weights_file_MB"] = static_cast<double>(fs::file_size(model / "weights.safetensors")) / 1e6;
    state.counters["resident_growth_MB"] = residentGrowth / 1e6;
}
BENCHMARK_CAPTURE(BM_LoadDecoderByStoredPrecision, base_float16, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_LoadDecoderByStoredPrecision, base_float32, true)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
