/*
 * Times the encoder, a decoder step, the cross-attention projections and model loading on random
 * models, and records the resident memory the models add. The constant at the end registers every
 * case with Google Benchmark during static initialisation, before main runs. Each case prepares
 * its model folder and inputs outside the timed loop. Work counts derived from the model's
 * geometry turn times into rates, and the encoder and decoder cases set these beside machine
 * figures measured just before and just after the loop.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "BenchmarkModels.hpp"
#include "Platform/ML/Model.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Whisper/DecoderSession.hpp"
#include "Platform/ML/Whisper/DecoderStep.hpp"
#include "Platform/ML/Whisper/TextDecoderModel.hpp"
#include "Platform/ML/Whisper/SharedDecoderWeights.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"

#include <unistd.h>

namespace Platform::ML::Benchmarks {

namespace {

using Whisper::WhisperGeometry;

// Has to stay above `registered`, whose initialiser reads it: within one source file such objects
// are initialised in order of definition. Each name must be one that namedGeometry knows, since
// geometryOf takes its value unchecked.
const std::vector<std::string> geometries{"tiny", "base"};

WhisperGeometry geometryOf(const std::string& name) { return tools::ModelFolder::namedGeometry(name).value(); }

// Repeatable input: the same shape, scale and seed give the same values. The array can start
// uninitialised because the loop writes every element.
MultiArray randomHalves(MultiArray::Shape shape, float scale, std::uint64_t seed) {
    MultiArray array(std::move(shape), MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    for (auto& value : array.mutableValues<Float16>()) {
        // A linear congruential generator modulo 2^64; the unsigned wrap-around is intended.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits are used, as the low bits of such a generator are the least random, and
        // 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps them to -1 up to 1:
        // 12582912 gives 1.5, then 0.5, before scaling.
        value = static_cast<Float16>(scale * (static_cast<float>(seed >> 40) / static_cast<float>(1ULL << 23) - 1.0f));
    }
    return array;
}

MultiArray scalar(std::int32_t value) { return MultiArray::from<std::int32_t>({1}, std::vector<std::int32_t>{value}); }

// Multiply-adds of one 30-second window: the two convolutions, then per layer the q/k/v and output
// projections, the two attention products and the feed-forward pair.
double encoderFlops(const WhisperGeometry& g) {
    // The window's 3000 mel frames become 1500 positions in the second convolution, so only the
    // first is counted at 3000. Both kernels are 3 wide.
    const double t = 1500, d = static_cast<double>(g.dModel);
    const double convolutions = 3000 * d * g.numMelBins * 3 + t * d * d * 3;
    // In order: q/k/v, the two attention products, the output projection, the feed-forward pair.
    // With d = 384 and a feed-forward width of 1536 a layer takes 4.38 billion multiply-adds, 1.73
    // billion of them in the attention products, the only term that grows with the square of t.
    const double layer = t * d * 3 * d + 2 * t * t * d + t * d * d + 2 * t * d * g.encoderFfnDim;
    // A multiply-add counts as two operations, as in measuredSgemmGflops, so that the two figures
    // compare.
    return 2 * (convolutions + g.encoderLayers * layer);
}

// Bytes of weights and cached keys/values a decoder step of `sequences` at `position` reads: the
// matrices (half precision or int8) and the cross-attention cache once for all of them, each sequence's
// self-attention cache, the caches in half precision.
double decoderStepBytes(const WhisperGeometry& g, std::int64_t position, std::int64_t sequences,
                        WeightPrecision weights) {
    const double d = static_cast<double>(g.dModel);
    // The vocabulary matrix produces the logits. The six square matrices of a layer are the four
    // of self-attention and the query and output of cross-attention; the cross-attention keys and
    // values are projected once per window and counted as cache instead.
    const double matrices = g.vocabSize * d + g.decoderLayers * (6 * d * d + 2 * d * g.decoderFfnDim);
    const double crossCache = g.decoderLayers * 2.0 * 1500 * d;
    // The entry of the current position is included, hence position + 1. At position 10 with five
    // sequences and d = 384 this is 42,240 values a layer, against 1,152,000 for the
    // cross-attention cache.
    const double selfCache = g.decoderLayers * 2.0 * d * (position + 1) * static_cast<double>(sequences);
    // The weight precision changes only the matrices, at one or two bytes an element; the caches
    // stay at two bytes.
    return (weights == WeightPrecision::int8 ? 1 : 2) * matrices + 2 * (crossCache + selfCache);
}

// The process's resident memory, from /proc/self/statm.
double residentBytes() {
    // The first two fields are the total and the resident size, both in pages. If the file cannot
    // be read, resident stays 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void encoderWindow(benchmark::State& state, const std::string& name, ProductPrecision precision,
                   WeightPrecision weights) {
    const auto geometry = geometryOf(name);
    const auto encoder = Model::load(benchmarkModelFolder(name) / "AudioEncoder.mlmodelc",
                                     {.computeUnits = ComputeUnits::cpuOnly, .productPrecision = precision, .weightPrecision = weights, .workers = nullptr});
    const FeatureMap inputs{{"melspectrogram_features", randomHalves({1, geometry.numMelBins, 1, 3000}, 1.0f, 1)}};
    // Measured on both sides of the loop and averaged, so that a change in clock speed or load
    // during the run shows in the reference too.
    const double gemmBefore = measuredSgemmGflops();
    for (auto _ : state) benchmark::DoNotOptimize(encoder.predict(inputs));
    const double gemm = (gemmBefore + measuredSgemmGflops()) / 2;
    // This kind of counter is multiplied by the number of iterations and divided by the elapsed
    // time, so it takes the work of a single window.
    state.counters["GFLOP/s"] = benchmark::Counter(encoderFlops(geometry), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["sgemm_GFLOP/s"] = gemm;
    state.counters["GFLOP_per_window"] = encoderFlops(geometry) / 1e9;
}

// One decoder position for `sequences` sequences at once (1: a greedy step; more: the beams of a search,
// each with a cache of its own), as the engine's session steps them.
void decoderStep(benchmark::State& state, const std::string& name, std::int64_t position, std::int64_t sequences,
                 WeightPrecision weights) {
    const auto geometry = geometryOf(name);
    const auto model = Model::load(benchmarkModelFolder(name) / "TextDecoder.mlmodelc",
                                   {.computeUnits = ComputeUnits::cpuOnly, .productPrecision = ProductPrecision::single, .weightPrecision = weights, .workers = nullptr});
    const auto decoder = model.whisperTextDecoder();
    // The cross-attention projection, once per window.
    const auto cross = decoder->crossAttention(randomHalves({1, geometry.dModel, 1, 1500}, 1.0f, 4));
    Whisper::DecoderSession session(decoder);
    // One entry per sequence, as in the tokens below, and done before the first step, while no
    // position has been cached.
    session.reorder(std::vector<std::int64_t>(static_cast<std::size_t>(sequences), 0), 0);
    std::vector<std::int64_t> tokens(static_cast<std::size_t>(sequences));
    // Gives each sequence a token of its own: five sequences step 440 to 444.
    std::iota(tokens.begin(), tokens.end(), 440);
    // Fills the caches up to the measured position without timing it. For position 200 these are
    // steps 0 to 199, after which the loop repeats step 200, so every iteration works at the same
    // cache length.
    for (std::int64_t p = 0; p < position; ++p) session.step(tokens, p, *cross, Whisper::StepRequest::cacheOnly);
    const auto predict = [&] { return session.step(tokens, position, *cross, Whisper::StepRequest::logitsAndAlignment); };
    const double bandwidthBefore = measuredReadBandwidthGBs();
    for (auto _ : state) benchmark::DoNotOptimize(predict());
    const double bandwidth = (bandwidthBefore + measuredReadBandwidthGBs()) / 2;
    const double bytes = decoderStepBytes(geometry, position, sequences, weights);
    // The rate is per second, so dividing by 1000 gives bytes per millisecond.
    state.counters["weight_bytes_per_ms"] = benchmark::Counter(bytes / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
    // 1 GB/s is a million bytes per millisecond. At 20 GB/s a step that reads 100 MB therefore has
    // a floor of 5 ms.
    state.counters["memory_bytes_per_ms"] = bandwidth * 1e6;
    // The step's floor: the bytes it must read at the measured bandwidth.
    state.counters["floor_ms"] = bytes / (bandwidth * 1e6);
}

// The decoder's cross-attention keys and values of one encoder output, all layers: once per window.
void crossAttentionProjections(benchmark::State& state, const std::string& name, ProductPrecision precision) {
    const auto geometry = geometryOf(name);
    const auto shared = Whisper::SharedDecoderWeights::load(
        benchmarkModelFolder(name) / "TextDecoder.mlmodelc" / "weights.safetensors", geometry);
    // Built ahead of the loop so that its construction is not timed. It has to outlive the loop,
    // which passes a pointer to it, or null for single precision.
    std::optional<Whisper::BFloat16CrossProjections> bfloat16;
    if (precision == ProductPrecision::bfloat16) bfloat16.emplace(shared->weights());
    const auto encoderOutput = randomHalves({1, geometry.dModel, 1, 1500}, 1.0f, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Whisper::makeCrossAttentionCache(shared->weights(), encoderOutput.dataPointer<Float16>(),
                                                                  bfloat16 ? &*bfloat16 : nullptr));
    }
    const double d = static_cast<double>(geometry.dModel);
    // Two operations per multiply-add, times two projections, keys and values, of 1500 positions
    // through a d by d matrix in each layer. With d = 512 and six layers that is 9.44 billion
    // operations per window.
    state.counters["GFLOP/s"] = benchmark::Counter(2 * 2 * 1500 * d * d * geometry.decoderLayers / 1e9,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// Memory the encoder and decoder add to the process once loaded and run once: their weights as they
// stay resident, and the scratch of one window and one step.
void residentModels(benchmark::State& state, const std::string& name, WeightPrecision weights) {
    const auto geometry = geometryOf(name);
    const auto& folder = benchmarkModelFolder(name);
    const FeatureMap mel{{"melspectrogram_features", randomHalves({1, geometry.numMelBins, 1, 3000}, 1.0f, 1)}};
    for (auto _ : state) {
        // Read after the folder and the mel input exist, so that neither counts towards the
        // difference.
        const double before = residentBytes();
        const auto encoder = Model::load(folder / "AudioEncoder.mlmodelc", {.computeUnits = ComputeUnits::cpuOnly, .productPrecision = ProductPrecision::single, .weightPrecision = weights, .workers = nullptr});
        const auto decoder = Model::load(folder / "TextDecoder.mlmodelc", {.computeUnits = ComputeUnits::cpuOnly, .productPrecision = ProductPrecision::single, .weightPrecision = weights, .workers = nullptr});
        const auto output = encoder.predict(mel).at("encoder_output_embeds");
        MultiArray cache({1, geometry.cacheWidth(), 1, 224}, MultiArrayDataType::float16);
        MultiArray update({1, 224}, MultiArrayDataType::int32);
        MultiArray padding({1, 224}, MultiArrayDataType::float16);
        // One step on an empty cache: token 440 at cache length 0, with the same array serving as
        // key and value cache.
        benchmark::DoNotOptimize(decoder.predict({{"input_ids", scalar(440)}, {"cache_length", scalar(0)},
                                                  {"key_cache", cache}, {"value_cache", cache},
                                                  {"kv_cache_update_mask", update}, {"encoder_output_embeds", output},
                                                  {"decoder_key_padding_mask", padding}}));
        // Has to be read inside the loop body, while both models, the encoder output and the
        // step's arrays are still alive.
        state.counters["resident_MB"] = (residentBytes() - before) / 1e6;
    }
}

// Times loading the four models of a folder one after another. Each is a temporary that is
// destroyed before the next is loaded, so the time includes its release.
void loadFolder(benchmark::State& state, const std::string& name) {
    const auto& folder = benchmarkModelFolder(name);
    for (auto _ : state) {
        for (const auto* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
            benchmark::DoNotOptimize(Model::load(folder / (std::string(model) + ".mlmodelc")));
        }
    }
}

// Exists only for its initialiser, which does the registering. The arguments are copied into each
// benchmark, so they may be loop variables.
const bool registered = [] {
    for (const auto& name : geometries) {
        benchmark::RegisterBenchmark(("EncoderWindow/" + name).c_str(), encoderWindow, name, ProductPrecision::single,
                                     WeightPrecision::asStored)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        // Decided at run time on the processor at hand, so the list of benchmarks can differ
        // between machines.
        if (Primitives::bfloat16ProductsAvailable()) {
            benchmark::RegisterBenchmark(("EncoderWindow/" + name + "/bfloat16").c_str(), encoderWindow, name,
                                         ProductPrecision::bfloat16, WeightPrecision::asStored)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(2.0);
        }
        // int8 layers; the convolutions and attention in bfloat16 where the processor has it.
        benchmark::RegisterBenchmark(("EncoderWindow/" + name + "/int8").c_str(), encoderWindow, name,
                                     ProductPrecision::bfloat16, WeightPrecision::int8)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        for (const auto precision : {ProductPrecision::single, ProductPrecision::bfloat16}) {
            if (precision == ProductPrecision::bfloat16 && !Primitives::bfloat16ProductsAvailable()) continue;
            const auto suffix = precision == ProductPrecision::bfloat16 ? "/bfloat16" : "";
            benchmark::RegisterBenchmark(("CrossAttentionProjections/" + name + suffix).c_str(),
                                         crossAttentionProjections, name, precision)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // An early and a late position show what the growing self-attention cache costs: 11
        // entries per sequence against 201.
        for (const std::int64_t position : {10, 200}) {
            // Greedy and five beams side by side: a beam step should cost well under five greedy ones.
            for (const std::int64_t sequences : {1, 5}) {
                for (const auto weights : {WeightPrecision::asStored, WeightPrecision::int8}) {
                    // Greedy steps on stored weights get no suffix; the longest names look like
                    // DecoderStep/base/position:200/beams:5/int8.
                    const auto suffix = (sequences == 1 ? std::string() : "/beams:" + std::to_string(sequences)) +
                                        (weights == WeightPrecision::int8 ? "/int8" : "");
                    benchmark::RegisterBenchmark(
                        ("DecoderStep/" + name + "/position:" + std::to_string(position) + suffix).c_str(),
                        decoderStep, name, position, sequences, weights)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
        }
        // A single iteration, because a second could reuse memory the first had freed and report
        // too small a growth.
        for (const auto weights : {WeightPrecision::asStored, WeightPrecision::int8}) {
            const std::string suffix = weights == WeightPrecision::int8 ? "/int8" : "";
            benchmark::RegisterBenchmark(("ResidentModels/" + name + suffix).c_str(), residentModels, name, weights)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    benchmark::RegisterBenchmark("LoadModelFolder/base", loadFolder, std::string("base"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace

}  // namespace Platform::ML::Benchmarks
