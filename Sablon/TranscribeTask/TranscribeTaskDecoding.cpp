/*
 * Turns one encoded window into tokens. decodeWithFallback walks the fallback temperatures, sends
 * each through decodeAttempt and returns the first result that asks for no fallback, or the last
 * one. The language is either picked once per window before the first attempt, or detected again
 * inside every attempt. After decoding, a window without words can be checked for speech in
 * another language. Detection and decoding work on the same run.inputs, so whoever moves those
 * inputs has to restore, prefill or reset them before the next pass. Costs of all passes are
 * gathered in timings_.
 */
#include "Sablon/TranscribeTask/TranscribeTask.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Text/Utf8.hpp"
#include "Sablon/FeatureExtraction/SignpostInterval.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/SegmentSeeker/SpeechEdges.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TextDecoder/TokenText.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"
#include "Sablon/TokenSampler/DrawSource.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/TranscribeTask/FallbackTemperatures.hpp"
#include "Sablon/TranscribeTask/TranscribeLogging.hpp"

namespace Sablon {

using FendralCore::Logging;
using Platform::ML::Float16;

namespace {

// For the log only: temperatures 0 and 0.5 give "[0.000000, 0.500000]".
std::string describe(const std::vector<Float16>& temperatures) {
    std::string text = "[";
    for (std::size_t index = 0; index < temperatures.size(); ++index) {
        text += (index ? ", " : "") + std::to_string(static_cast<float>(temperatures[index]));
    }
    return text + "]";
}

// Whether the text says anything: a letter or digit outside brackets ("(speaking in foreign language)",
// "[MUSIC]" and "♪" say nothing).
bool holdsWords(const std::string& text) {
    // Round and square brackets share one counter, and a closer with nothing open is ignored. In
    // "(a) b" the a is seen at depth 1 and skipped, the b at depth 0 and counted; an opener that
    // is never closed hides everything after it.
    int depth = 0;
    for (const char32_t codePoint : Platform::Text::codePoints(Platform::Text::decodeUtf8Lossy(text))) {
        if (codePoint == U'(' || codePoint == U'[') ++depth;
        else if ((codePoint == U')' || codePoint == U']') && depth > 0) --depth;
        else if (depth == 0 && u_isalnum(static_cast<UChar32>(codePoint))) return true;
    }
    return false;
}

// Costs of repeated passes add up, while the first token time keeps the earliest pass, since a
// later attempt does not move the moment the first token appeared.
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

// The language is chosen before the loop, so that all temperatures of a window decode in the same
// one. A result that needs no fallback returns at once and leaves the decoder inputs as decoding
// left them; only failed attempts reset them.
DecodingResult TranscribeTask::decodeWithFallback(Run& run, const Platform::ML::MultiArray& encoderOutput,
                                                  std::int64_t windowSeek) {
    const SignpostInterval interval("Decode", Logging::TranscribeTask::signposter());
    const auto temperatures = fallbackTemperatures(run.options);
    Logging::debug("Decoding with temperatures " + describe(temperatures));
    if (choosesLanguagePerWindow(run)) chooseWindowLanguage(run, encoderOutput);

    for (std::size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
        Logging::info("Decoding Temperature: ", static_cast<float>(temperatures[attempt]));
        const auto attemptTime = std::chrono::steady_clock::now();
        // The attempt's number goes into the draws so that a retry is not tied to the draws of the
        // attempt that just failed.
        const auto draws = drawSource(run.options.seed, windowSeek, static_cast<std::int64_t>(attempt));
        auto result = decodeAttempt(run, encoderOutput, temperatures[attempt], draws);
        if (!result.fallback || !result.fallback->needsFallback) return result;

        // Time is added for every failed attempt, the last included, but the count is not: three
        // temperatures that all fail add three durations and two fallbacks.
        timings_.decodingFallback += secondsSince(attemptTime);
        // A fallback is a window decoded again: the last temperature's failure has none after it.
        if (attempt + 1 < temperatures.size()) timings_.totalDecodingFallbacks += 1;
        updateWindowId();
        // Done before the check for the last attempt, so a window that fails at every temperature
        // also leaves reset inputs behind.
        resetDecoderInputs(run);
        Logging::info("Fallback #" + std::to_string(attempt + 1) + " (" + result.fallback->fallbackReason + ")");
        // The last failure is handed back as a result with its fallback still set, not thrown, so
        // the caller must look at that field if it cares.
        if (attempt + 1 == temperatures.size()) return result;
    }
    // Reached only when the list of temperatures is empty.
    throw FendralCore::ZovozazOrezi::decodingFailed("Decoding failed");
}

DecodingResult TranscribeTask::decodeAttempt(Run& run, const Platform::ML::MultiArray& encoderOutput,
                                             Float16 temperature, const UniformSource& draws) {
    // Built even when a search decodes the window, because language detection below needs a
    // sampler too.
    GreedyTokenSampler sampler(temperature, tokenizer_->specialTokens().endToken, run.windowOptions, draws);
    // Detection never changes the window's options, so it runs again before every attempt.
    auto options = run.windowOptions;
    // The per-window choice wins over detection: chooseWindowLanguage has already run for this
    // window, so only the attempt's copy of the options needs the language.
    if (choosesLanguagePerWindow(run)) {
        options.language = run.windowLanguage;
    } else if (textDecoder_->isModelMultilingual() && !run.options.language && run.options.detectLanguage) {
        detectLanguage(run, encoderOutput, sampler, options, temperature);
    }
    const auto endToken = tokenizer_->specialTokens().endToken;
    // Stays empty when neither search applies. With a beam count of 5 and a draw count of 1,
    // temperature 0 uses the beam and every higher temperature falls through to the greedy loop.
    std::optional<DecodingResult> searched;
    // Beam search decodes at temperature 0, best-of draws above it; one sequence is the greedy loop.
    if (temperature == Float16(0) && options.beamCount() > 1) {
        BeamSearchTokenSampler search(options.beamCount(), endToken, options.beamPatience());
        searched = textDecoder_->decodeText(encoderOutput, *run.inputs, search, options, run.callback);
    } else if (temperature != Float16(0) && options.drawCount() > 1) {
        BestOfTokenSampler search(temperature, endToken, options, draws);
        searched = textDecoder_->decodeText(encoderOutput, *run.inputs, search, options, run.callback);
    }
    auto result = searched ? std::move(*searched)
                           : textDecoder_->decodeText(encoderOutput, *run.inputs, sampler, options, run.callback);
    // Counted here, before the caller judges the result, so rejected attempts are in the totals as
    // well.
    if (result.timings) addDecodingTimings(timings_, *result.timings);
    return result;
}

// Writes the outcome to two places: run.language, which outlives the attempt and serves as the
// answer for later silent windows, and the attempt's own options, which the decoding that follows
// reads.
void TranscribeTask::detectLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput, TokenSampling& sampler,
                                    DecodingOptions& options, Float16 temperature) {
    const auto detection = textDecoder_->detectLanguage(encoderOutput, *run.inputs, sampler, options, temperature);
    // The language the model names for silence or noise is no language: such a window keeps the run's.
    const bool silent = run.options.noSpeechThreshold && detection.noSpeechProb > *run.options.noSpeechThreshold;
    // The comparison is strict: at a threshold of 0.6, a probability of exactly 0.6 still counts
    // as speech. Without a threshold every detection is accepted.
    if (!silent) run.language = detection.language;
    options.language = run.language;
    if (detection.timings) {
        timings_.decodingPredictions += detection.timings->decodingPredictions;
        timings_.decodingSampling += detection.timings->decodingSampling;
    }
    // The prompt carries the language, so it has to be built again once the language is known, and
    // before decodeText reads the inputs.
    if (options.usePrefillPrompt) {
        textDecoder_->prefillDecoderInputs(*run.inputs, options);
        Logging::debug("Prefill prompt updated to: " + promptDescription(*tokenizer_, run.inputs->initialPrompt));
    }
}

// Runs a detection that leaves the input token and cache position as it found them, so it can be
// used both before a window is decoded and after.
std::pair<std::string, float> TranscribeTask::likeliestLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput) {
    GreedyTokenSampler sampler(Float16(0), tokenizer_->specialTokens().endToken, run.options);
    // Detection moves the inputs to position 0; the window's decoding goes on from where they were.
    const auto inputId = run.inputs->inputIds.dataPointer<std::int32_t>()[0];
    const auto position = run.inputs->cacheLength.dataPointer<std::int32_t>()[0];
    const auto detection = textDecoder_->detectLanguage(encoderOutput, *run.inputs, sampler, run.options, Float16(0));
    run.inputs->inputIds.mutableDataPointer<std::int32_t>()[0] = inputId;
    run.inputs->cacheLength.mutableDataPointer<std::int32_t>()[0] = position;
    if (detection.timings) {
        timings_.decodingPredictions += detection.timings->decodingPredictions;
        timings_.decodingSampling += detection.timings->decodingSampling;
    }
    const auto logProb = detection.languageProbs.find(detection.language);
    // The map holds log probabilities: -0.105 becomes about 0.9. A language missing from the map
    // counts as probability 0, which no positive threshold accepts.
    return {detection.language, logProb == detection.languageProbs.end() ? 0.0f : std::exp(logProb->second)};
}

// When this holds, decodeAttempt skips its own detection and noteForeignSpeech does nothing. It
// also guards the confidence value that chooseWindowLanguage reads without checking.
bool TranscribeTask::choosesLanguagePerWindow(const Run& run) const {
    return run.options.segmentLanguageConfidence && textDecoder_->isModelMultilingual();
}

void TranscribeTask::chooseWindowLanguage(Run& run, const Platform::ML::MultiArray& encoderOutput) {
    const auto [language, probability] = likeliestLanguage(run, encoderOutput);
    const bool sure = probability >= *run.options.segmentLanguageConfidence;
    Logging::debug("Window language " + language + " (" + std::to_string(probability) + ")" + (sure ? "" : ", not kept"));
    // An unsure first window still sets a language, as there is nothing to fall back on. With a
    // confidence of 0.5, windows at 0.4, 0.3 and 0.7 set the language, keep it, and replace it.
    if (sure || !run.windowLanguage) run.windowLanguage = language;
    if (run.options.usePrefillPrompt) {
        // Works on a copy so that the window's options keep the language they came with;
        // decodeAttempt applies the window language to its own copy.
        auto options = run.windowOptions;
        options.language = run.windowLanguage;
        textDecoder_->prefillDecoderInputs(*run.inputs, options);
    }
}

// The tests run from cheap to costly: options first, then the decoded text, then the pauses in the
// samples, and only then another detection pass through the decoder.
void TranscribeTask::noteForeignSpeech(Run& run, const Window& window, const Platform::ML::MultiArray& encoderOutput,
                                       const std::optional<std::vector<TranscriptionSegment>>& segments) {
    // The language test also protects the reads of run.options.language further down.
    if (!run.options.language || choosesLanguagePerWindow(run) || !textDecoder_->isModelMultilingual()) return;
    const auto specialTokenBegin = tokenizer_->specialTokens().specialTokenBegin;
    std::vector<std::int64_t> textTokens;
    // Absent segments are treated as none, which leaves the text empty and lets the check go on.
    for (const auto& segment : segments.value_or(std::vector<TranscriptionSegment>{})) {
        std::copy_if(segment.tokens.begin(), segment.tokens.end(), std::back_inserter(textTokens),
                     [&](std::int64_t token) { return token < specialTokenBegin; });
    }
    if (holdsWords(decodedText(*tokenizer_, textTokens))) return;
    // Silence and steady noise sound like some language too.
    const SpeechEdges edges(run.samples.samples(window.seek, window.segmentSize),
                            static_cast<float>(window.seek) / static_cast<float>(Constants::sampleRate));
    if (!edges.hasPauses()) return;
    const auto [language, probability] = likeliestLanguage(run, encoderOutput);
    // An absolute limit from the constants is used here, not the per-window confidence, which is
    // unset or unused whenever this point is reached. A probability equal to the limit is
    // recorded.
    if (language == *run.options.language || probability < Constants::languageConfidence) return;
    const auto seconds = [](std::int64_t samples) {
        return static_cast<float>(samples) / static_cast<float>(Constants::sampleRate);
    };
    Logging::info("No text in " + *run.options.language + " from " + secondsText(window.seek) + " s, which sounds like " +
                  language);
    // Times count from the start of this run's samples: at 16 kHz, a window of 480000 samples at
    // seek 480000 is noted as 30 to 60 s.
    run.foreignSpeechWindows.push_back(
        {seconds(window.seek), seconds(window.seek + window.segmentSize), language, probability});
}

}  // namespace Sablon
