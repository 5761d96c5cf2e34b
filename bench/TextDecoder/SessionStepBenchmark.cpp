#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/ML/Whisper/DecoderSession.hpp"
#include "Platform/ML/Whisper/TextDecoderModel.hpp"
#include "RandomDecoder.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

// A decoder step three ways on the tiny and base geometries, at positions 10 and 200: the bare step of
// the runtime, a greedy step inside a whole-window decodeText, and a step of a 5-beam search there.
// Each is measured through the runtime's typed session ("session") and through the model interface's
// features as a caller's own model is driven ("features", the engine's only way before the session).
// Steps inside decodeText are the difference between two windows with one prompt, forced up to the
// position, one of them decoding up to 16 tokens more: what the prompt costs cancels out. Every figure
// ("ms_per_step") is the fastest of its runs: on a shared machine the slower ones measure the others.
namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Platform::ML::Whisper::DecoderSession;
using Platform::ML::Whisper::StepRequest;

constexpr std::int64_t sampledSteps = 16;

DecoderBenchmarks::RandomDecoder& randomDecoder(const std::string& geometry) {
    static std::map<std::string, std::unique_ptr<DecoderBenchmarks::RandomDecoder>> decoders;
    auto& decoder = decoders[geometry];
    if (!decoder) decoder = std::make_unique<DecoderBenchmarks::RandomDecoder>(geometry, "whisper-multilingual-tokenizer");
    return *decoder;
}

MultiArray wave(MultiArray::Shape shape, double scale) {
    MultiArray array(std::move(shape), Platform::ML::MultiArrayDataType::float16);
    auto values = array.mutableValues<Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<Float16>(scale * std::sin(0.013 * static_cast<double>(i)));
    }
    return array;
}

// The same decoder driven through the model interface: a stand-in that hides the runtime.
std::unique_ptr<Sablon::TextDecoder> featuresDecoder(const Sablon::TextDecoder& decoder) {
    const auto model = *decoder.model();
    auto standIn = std::make_unique<Sablon::TextDecoder>();
    standIn->setModel(Platform::ML::Model(
        model.description(), [model](const Platform::ML::FeatureMap& inputs) { return model.predict(inputs); },
        model.configuration(),
        [model](std::span<const Platform::ML::FeatureMap> batch) { return model.predictions(batch); }));
    standIn->setTokenizer(decoder.tokenizer());
    standIn->setIsModelMultilingual(decoder.isModelMultilingual());
    return standIn;
}

// Options whose forced prompt ends at `position`: previous text (at most 111 tokens, which both ways
// of decoding take whole), the start of transcript, language, task and timestamp, then a prefix.
Sablon::DecodingOptions promptedOptions(std::int64_t position, std::int64_t sampleLength) {
    const auto previous = std::min<std::int64_t>(std::max<std::int64_t>(position - 16, 0), 111);
    const auto prefix = position - 4 - (previous > 0 ? previous + 1 : 0);
    std::vector<std::int64_t> previousText(static_cast<std::size_t>(previous));
    std::iota(previousText.begin(), previousText.end(), 1000);
    std::vector<std::int64_t> prefixTokens(static_cast<std::size_t>(prefix));
    std::iota(prefixTokens.begin(), prefixTokens.end(), 3000);
    Sablon::DecodingOptions options({.sampleLength = sampleLength, .firstTokenLogProbThreshold = std::nullopt});
    if (previous > 0) options.promptTokens = previousText;
    options.prefixTokens = prefixTokens;
    return options;
}

struct Window {
    double seconds = 0;
    double steps = 0;
    double modelSeconds = 0;  // inside the decoder calls
};

Window decodeWindow(Sablon::TextDecoder& decoder, const MultiArray& encoded, std::int64_t position,
                    std::int64_t sampleLength, std::int64_t beams) {
    const auto options = promptedOptions(position, sampleLength);
    auto inputs = decoder.prepareDecoderInputs({decoder.tokenizer()->specialTokens().startOfTranscriptToken});
    decoder.prefillDecoderInputs(*inputs, options);
    const auto endToken = decoder.tokenizer()->specialTokens().endToken;
    const auto start = std::chrono::steady_clock::now();
    Sablon::DecodingResult result;
    if (beams > 1) {
        Sablon::BeamSearchTokenSampler search(beams, endToken);
        result = decoder.decodeText(encoded, *inputs, search, options);
    } else {
        Sablon::GreedyTokenSampler sampler(Float16(0), endToken, options);
        result = decoder.decodeText(encoded, *inputs, sampler, options);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), static_cast<double>(result.timings->totalDecodingLoops), result.timings->decodingPredictions};
}

void stepInDecodeText(benchmark::State& state, const std::string& geometry, bool session, std::int64_t beams) {
    auto& random = randomDecoder(geometry);
    const auto standIn = session ? nullptr : featuresDecoder(random.decoder);
    auto& decoder = session ? random.decoder : *standIn;
    const auto position = state.range(0);
    const auto encoded = wave({1, *decoder.embedSize(), 1, 1500}, 1.0);
    Window fastestPrompted{1e9, 0, 0}, fastestSampled{1e9, 0, 0};
    for (auto _ : state) {
        const auto prompted = decodeWindow(decoder, encoded, position, 0, beams);
        const auto sampled = decodeWindow(decoder, encoded, position, sampledSteps, beams);
        if (prompted.seconds < fastestPrompted.seconds) fastestPrompted = prompted;
        if (sampled.seconds < fastestSampled.seconds) fastestSampled = sampled;
        state.SetIterationTime(sampled.seconds);
    }
    const auto steps = std::max(fastestSampled.steps - fastestPrompted.steps, 1.0);
    state.counters["steps_measured"] = steps;
    state.counters["ms_per_step"] = 1000 * (fastestSampled.seconds - fastestPrompted.seconds) / steps;
    state.counters["model_ms_per_step"] = 1000 * (fastestSampled.modelSeconds - fastestPrompted.modelSeconds) / steps;
}

// Steps at the positions a window's sampled steps take, timed as a block as the windows are.
void bareSessionStep(benchmark::State& state, const std::string& geometry) {
    const auto decoder = randomDecoder(geometry).decoder.runtime();
    const auto position = state.range(0);
    const auto cross = decoder->crossAttention(wave({1, decoder->geometry().dModel, 1, 1500}, 1.0));
    DecoderSession session(decoder);
    for (std::int64_t p = 0; p < position; ++p) session.step(std::vector<std::int64_t>{440}, p, *cross, StepRequest::cacheOnly);
    const std::vector<std::int64_t> token{440};
    double fastest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t p = position; p < position + sampledSteps; ++p) {
            benchmark::DoNotOptimize(session.step(token, p, *cross, StepRequest::logitsAndAlignment));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, elapsed.count() / sampledSteps);
        state.SetIterationTime(elapsed.count() / sampledSteps);
    }
    state.counters["ms_per_step"] = 1000 * fastest;
}

// The model interface's step: the features of one token at a position, caches and masks as the engine
// keeps them.
void bareFeatureStep(benchmark::State& state, const std::string& geometry) {
    const auto& model = *randomDecoder(geometry).decoder.model();
    const auto position = state.range(0);
    const auto& shape = model.description().inputDescriptionsByName.at("key_cache").multiArrayConstraint->shape;
    const auto length = shape[3];
    const auto& encoderShape =
        model.description().inputDescriptionsByName.at("encoder_output_embeds").multiArrayConstraint->shape;
    const auto scalar = [](std::int64_t value) {
        return MultiArray::from<std::int32_t>({1}, std::vector<std::int32_t>{static_cast<std::int32_t>(value)});
    };
    MultiArray update({1, length}, Platform::ML::MultiArrayDataType::int32);
    MultiArray padding({1, length}, Platform::ML::MultiArrayDataType::float16);
    for (std::int64_t i = 0; i < length; ++i) padding.setValueAt(i, i <= position ? 0.0 : -10000.0);
    update.setValueAt(position, 1);
    const Platform::ML::FeatureMap inputs{{"input_ids", scalar(440)},
                                          {"cache_length", scalar(position)},
                                          {"key_cache", wave(shape, 0.5)},
                                          {"value_cache", wave(shape, 0.5)},
                                          {"kv_cache_update_mask", update},
                                          {"encoder_output_embeds", wave(encoderShape, 1.0)},
                                          {"decoder_key_padding_mask", padding}};
    double fastest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(model.predict(inputs));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, elapsed.count());
    }
    state.counters["ms_per_step"] = 1000 * fastest;
}

void registerAll() {
    for (const std::string geometry : {"tiny", "base"}) {
        benchmark::RegisterBenchmark(("BM_BareStep/session/" + geometry).c_str(), bareSessionStep, geometry)
            ->Arg(10)->Arg(200)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_BareStep/features/" + geometry).c_str(), bareFeatureStep, geometry)
            ->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);
        for (const bool session : {true, false}) {
            const std::string way = session ? "session/" : "features/";
            benchmark::RegisterBenchmark(("BM_GreedyStepInDecodeText/" + way + geometry).c_str(), stepInDecodeText,
                                         geometry, session, 1)
                ->Arg(10)->Arg(200)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_BeamStepInDecodeText/5/" + way + geometry).c_str(), stepInDecodeText,
                                         geometry, session, 5)
                ->Arg(10)->Arg(200)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
        }
    }
}

const bool registered = (registerAll(), true);

}  // namespace
