#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "RandomDecoder.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;

// Keeps the logits the timestamp rules would see at the first sampled position, unchanged.
class FirstSampledLogits final : public Sablon::LogitsFiltering {
public:
    explicit FirstSampledLogits(std::size_t promptLength) : promptLength_(promptLength) {}

    MultiArray filterLogits(MultiArray logits, std::span<const std::int64_t> tokens) override {
        if (tokens.size() == promptLength_) kept = logits.clone();
        return logits;
    }

    MultiArray kept;

private:
    std::size_t promptLength_;
};

MultiArray encoderOutput(std::int64_t width) {
    MultiArray array({1, width, 1, 1500}, Platform::ML::MultiArrayDataType::float16);
    auto values = array.mutableValues<Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<Float16>(std::sin(0.013 * static_cast<double>(i)) + 0.3 * std::cos(0.0007 * static_cast<double>(i)));
    }
    return array;
}

// Processor time of the whole process (every thread), which other work on a shared machine does not
// inflate the way it does wall-clock time.
double processSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct PromptRun {
    MultiArray firstLogits;
    double prefillSeconds = 0;  // once per transcription
    double windowSeconds = 0;   // every window: the prompt positions not cached, and the first token
};

// Without timestamps, so that a timestamp the forced prompt predicts for the slot cannot change the
// token fed at the last prompt position: both sides then feed the same prompt.
PromptRun runPrompt(Sablon::TextDecoder& decoder, const MultiArray& encoded, bool usePrefillCache) {
    const Sablon::DecodingOptions probe({.usePrefillCache = usePrefillCache,
                                         .withoutTimestamps = true,
                                         .firstTokenLogProbThreshold = std::nullopt});
    auto inputs = decoder.prepareDecoderInputs({decoder.tokenizer()->specialTokens().startOfTranscriptToken});
    const auto prefillStart = processSeconds();
    decoder.prefillDecoderInputs(*inputs, probe);
    PromptRun run;
    run.prefillSeconds = processSeconds() - prefillStart;

    const auto promptLength = inputs->initialPrompt.size();
    auto recorder = std::make_shared<FirstSampledLogits>(promptLength);
    decoder.setLogitsFilters(Sablon::LogitsFilterList{recorder});
    // The loop ends after the first sampled position.
    const Sablon::DecodingOptions options({.sampleLength = static_cast<std::int64_t>(promptLength),
                                           .usePrefillCache = usePrefillCache,
                                           .withoutTimestamps = true,
                                           .firstTokenLogProbThreshold = std::nullopt});
    Sablon::GreedyTokenSampler sampler(Float16(0), decoder.tokenizer()->specialTokens().endToken, options);
    const auto windowStart = processSeconds();
    decoder.decodeText(encoded, *inputs, sampler, options, {});
    run.windowSeconds = processSeconds() - windowStart;
    decoder.setLogitsFilters(std::nullopt);
    run.firstLogits = recorder->kept;
    return run;
}

// How far the prefill model's caches, computed against a silent window, move the first logits from
// the exact ones of the forced prompt, and what each costs in processor time: the prefill once per
// transcription, the prompt positions and first token once per window and fallback attempt (with the
// window's cross-attention keys and values, which the first decoder call of a window computes).
void BM_PrefillVersusForcedPrompt(benchmark::State& state, const std::string& geometry, const std::string& tokenizer) {
    DecoderBenchmarks::RandomDecoder model(geometry, tokenizer);
    const auto encoded = encoderOutput(*model.decoder.embedSize());
    double maxDifference = 0, meanDifference = 0, prefillOnce = 0, prefillWindow = 0, forcedWindow = 0;
    bool sameFirstToken = true;
    for (auto _ : state) {
        const auto prefilled = runPrompt(model.decoder, encoded, true);
        const auto forced = runPrompt(model.decoder, encoded, false);
        const auto left = prefilled.firstLogits.values<Float16>();
        const auto right = forced.firstLogits.values<Float16>();
        double maximum = 0, sum = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double difference = std::fabs(static_cast<double>(left[i]) - static_cast<double>(right[i]));
            maximum = std::max(maximum, difference);
            sum += difference;
        }
        maxDifference = maximum;
        meanDifference = sum / static_cast<double>(left.size());
        sameFirstToken = std::max_element(left.begin(), left.end()) - left.begin() ==
                         std::max_element(right.begin(), right.end()) - right.begin();
        prefillOnce += prefilled.prefillSeconds;
        prefillWindow += prefilled.windowSeconds;
        forcedWindow += forced.windowSeconds;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["max_abs_logit_diff"] = maxDifference;
    state.counters["mean_abs_logit_diff"] = meanDifference;
    state.counters["same_first_token"] = sameFirstToken ? 1 : 0;
    state.counters["prefill_ms_once"] = 1000 * prefillOnce / iterations;
    state.counters["prefill_prompt_ms_per_window"] = 1000 * prefillWindow / iterations;
    state.counters["forced_prompt_ms_per_window"] = 1000 * forcedWindow / iterations;
}
void registerPrefillCases() {
    for (const std::string geometry : {"tiny", "base"}) {
        for (const std::string tokenizer : {"whisper-multilingual-tokenizer", "whisper-en-tokenizer"}) {
            const auto name = "BM_PrefillVersusForcedPrompt/" + geometry +
                              (tokenizer == "whisper-en-tokenizer" ? "_english" : "_multilingual");
            benchmark::RegisterBenchmark(name.c_str(), BM_PrefillVersusForcedPrompt, geometry, tokenizer)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
        }
    }
}
const int registered = (registerPrefillCases(), 0);

}  // namespace
