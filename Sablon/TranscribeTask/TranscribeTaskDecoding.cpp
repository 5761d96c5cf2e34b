#include "Sablon/TranscribeTask/TranscribeTask.hpp"

#include <algorithm>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/FeatureExtraction/SignpostInterval.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/TranscribeTask/FallbackTemperatures.hpp"
#include "Sablon/TranscribeTask/TranscribeLogging.hpp"

namespace Sablon {

using FendralCore::Logging;
using Platform::ML::Float16;

namespace {

std::string describe(const std::vector<Float16>& temperatures) {
    std::string text = "[";
    for (std::size_t index = 0; index < temperatures.size(); ++index) {
        text += (index ? ", " : "") + std::to_string(static_cast<float>(temperatures[index]));
    }
    return text + "]";
}

void addDecodingTimings(TranscriptionTimings& timings, const TranscriptionTimings& pass) {
    timings.firstTokenTime = std::min(timings.firstTokenTime, pass.firstTokenTime);
    timings.decodingPredictions += pass.decodingPredictions;
    timings.decodingFiltering += pass.decodingFiltering;
    timings.decodingSampling += pass.decodingSampling;
    timings.decodingKvCaching += pass.decodingKvCaching;
    timings.decodingNonPrediction += pass.decodingNonPrediction;
    timings.totalDecodingLoops += pass.totalDecodingLoops;
    timings.totalKVUpdateRuns += pass.totalKVUpdateRuns;
}

}  // namespace

DecodingResult TranscribeTask::decodeWithFallback(Run& run, const Platform::ML::MultiArray& encoderOutput) {
    const SignpostInterval interval("Decode", Logging::TranscribeTask::signposter());
    const auto temperatures = fallbackTemperatures(run.options);
    Logging::debug("Decoding with temperatures " + describe(temperatures));

    for (std::size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
        Logging::info("Decoding Temperature: ", static_cast<float>(temperatures[attempt]));
        const auto attemptTime = std::chrono::steady_clock::now();
        auto result = decodeAttempt(run, encoderOutput, temperatures[attempt]);
        if (!result.fallback || !result.fallback->needsFallback) return result;

        timings_.decodingFallback += secondsSince(attemptTime);
        timings_.totalDecodingFallbacks = static_cast<double>(attempt);
        updateWindowId();
        resetDecoderInputs(run);
        Logging::info("Fallback #" + std::to_string(attempt + 1) + " (" + result.fallback->fallbackReason + ")");
        if (attempt + 1 == temperatures.size()) return result;
    }
    throw FendralCore::ZovozazOrezi::decodingFailed("Decoding failed");
}

DecodingResult TranscribeTask::decodeAttempt(Run& run, const Platform::ML::MultiArray& encoderOutput,
                                             Float16 temperature) {
    GreedyTokenSampler sampler(temperature, tokenizer_->specialTokens().endToken, run.windowOptions);
    // Detection never changes the window's options, so it runs again before every attempt.
    auto options = run.windowOptions;
    if (textDecoder_->isModelMultilingual() && !run.options.language && run.options.detectLanguage) {
        detectLanguage(run, encoderOutput, sampler, options, temperature);
    }
    const auto endToken = tokenizer_->specialTokens().endToken;
    std::optional<DecodingResult> searched;
    // Beam search decodes at temperature 0, best-of draws above it; one sequence is the greedy loop.
    if (temperature == Float16(0) && options.beamCount() > 1) {
        BeamSearchTokenSampler search(options.beamCount(), endToken, options.beamPatience());
        searched = textDecoder_->decodeText(encoderOutput, *run.inputs, search, options, run.callback);
    } else if (temperature != Float16(0) && options.drawCount() > 1) {
        BestOfTokenSampler search(temperature, endToken, options);
        searched = textDecoder_->decodeText(encoderOutput, *run.inputs, search, options, run.callback);
    }
    auto result = searched ? std::move(*searched)
                           : textDecoder_->decodeText(encoderOutput, *run.inputs, sampler, options, run.callback);
    if (result.timings) addDecodingTimings(timings_, *result.timings);
    return result;
}

void TranscribeTask::detectLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput, TokenSampling& sampler,
                                    DecodingOptions& options, Float16 temperature) {
    const auto detection = textDecoder_->detectLanguage(encoderOutput, *run.inputs, sampler, options, temperature);
    // The language the model names for silence or noise is no language: such a window keeps the run's.
    const bool silent = run.options.noSpeechThreshold && detection.noSpeechProb > *run.options.noSpeechThreshold;
    if (!silent) run.language = detection.language;
    options.language = run.language;
    if (detection.timings) {
        timings_.decodingPredictions += detection.timings->decodingPredictions;
        timings_.decodingSampling += detection.timings->decodingSampling;
    }
    if (options.usePrefillPrompt) {
        textDecoder_->prefillDecoderInputs(*run.inputs, options);
        Logging::debug("Prefill prompt updated to: " + promptDescription(*tokenizer_, run.inputs->initialPrompt));
    }
}

}  // namespace Sablon
