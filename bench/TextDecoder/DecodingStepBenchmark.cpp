/*
 * Measures what a decoding step costs outside the model, first over whole windows of decodeText
 * and then for filtering and sampling alone. Both benchmarks share one lazily built decoder, so
 * its construction falls outside their timed loops. The window benchmark prefills its inputs once
 * and rewinds them before each pass, while the other restores its logits each time.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "RandomDecoder.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

// The tiny geometry, multilingual.
DecoderBenchmarks::RandomDecoder& tinyDecoder() {
    static DecoderBenchmarks::RandomDecoder tiny("tiny", "whisper-multilingual-tokenizer");
    return tiny;
}

// A sine over the flat index, repeating about every 483 values (2 pi / 0.013) with `scale` as
// amplitude, gives varied but reproducible input.
MultiArray wave(MultiArray::Shape shape, double scale) {
    MultiArray array(std::move(shape), Platform::ML::MultiArrayDataType::float16);
    auto values = array.mutableValues<Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<Float16>(scale * std::sin(0.013 * static_cast<double>(i)));
    }
    return array;
}

// A whole window through decodeText on the tiny geometry with a progress callback: the timings split
// each step into the model call and everything else (filters, sampling, cache insertion, progress).
void BM_DecodingStepOverhead(benchmark::State& state) {
    auto& decoder = tinyDecoder().decoder;
    const Sablon::DecodingOptions options({.firstTokenLogProbThreshold = std::nullopt});
    auto inputs = decoder.prepareDecoderInputs({decoder.tokenizer()->specialTokens().startOfTranscriptToken});
    decoder.prefillDecoderInputs(*inputs, options);
    // Must be read after the prefill and before any decoding. Each pass resets the inputs to this
    // length, so it starts from the prefilled prompt instead of where the previous window stopped.
    const std::int64_t prefilled = inputs->cacheLength.values<std::int32_t>()[0];
    const auto encoded = wave({1, *decoder.embedSize(), 1, 1500}, 1.0);
    const Sablon::DecodingCallback callback = [](const Sablon::TranscriptionProgress&) { return std::optional<bool>(); };

    double predictions = 0, others = 0, steps = 0;
    for (auto _ : state) {
        inputs->reset(prefilled, options.sampleLength);
        Sablon::GreedyTokenSampler sampler(Float16(0), decoder.tokenizer()->specialTokens().endToken, options);
        const auto result = decoder.decodeText(encoded, *inputs, sampler, options, callback);
        predictions += result.timings->decodingPredictions;
        others += result.timings->decodingNonPrediction;
        steps += result.timings->totalDecodingLoops;
    }
    // Totals run over all iterations: 1000 steps in 5 windows give 200 per window, and 1.5 s of
    // predictions with 0.5 s of other work give 1.5 ms and 0.5 ms per step, a share of 0.25.
    state.counters["steps_per_window"] = steps / static_cast<double>(state.iterations());
    state.counters["model_ms_per_step"] = 1000 * predictions / steps;
    state.counters["other_ms_per_step"] = 1000 * others / steps;
    state.counters["other_share_of_step"] = others / (predictions + others);
}
BENCHMARK(BM_DecodingStepOverhead)->Unit(benchmark::kMillisecond)->Iterations(5);

// The per-step filtering and sampling alone on multilingual-sized logits, where the timestamp rules
// run their dominance test and the sampler its softmax over the whole vocabulary.
void BM_FilterAndSample(benchmark::State& state) {
    auto& tiny = tinyDecoder();
    const auto& special = tiny.decoder.tokenizer()->specialTokens();
    const Sablon::DecodingOptions options;
    const auto filters = tiny.decoder.createLogitsFilters(options, 3, 4);
    Sablon::GreedyTokenSampler sampler(Float16(0), special.endToken, options);
    const std::vector<std::int64_t> tokens = {special.startOfTranscriptToken, special.englishToken,
                                              special.transcribeToken, special.timeTokenBegin, 440, 1029};
    const std::vector<float> logProbs(tokens.size(), 0.0f);
    const auto source = wave({1, 1, *tiny.decoder.logitsSize()}, 8.0);
    MultiArray logits = source.clone();
    for (auto _ : state) {
        // Filters may change the logits in place, so each pass starts from a fresh copy; otherwise
        // later passes would filter values already masked. The copy is part of the measured time.
        std::copy_n(source.values<Float16>().begin(), logits.count(), logits.mutableValues<Float16>().begin());
        for (const auto& filter : filters) logits = filter->filterLogits(logits, tokens);
        benchmark::DoNotOptimize(sampler.update(tokens, logits, logProbs));
    }
}
BENCHMARK(BM_FilterAndSample)->Unit(benchmark::kMicrosecond);

}  // namespace
