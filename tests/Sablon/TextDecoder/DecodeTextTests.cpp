/*
 * Decodes windows of a small golden model and compares tokens, log probabilities and timestamp
 * masks with recorded reference runs. A golden's JSON becomes options, the decoder's inputs are
 * prepared and prefilled with them, the sample length is converted, and then a greedy, beam or
 * best-of sampler drives decodeText. Other tests compare two runs of the engine with each other,
 * to check callbacks, seeds and threads. Progress callbacks run on the decoder's executor thread,
 * so whatever they capture must outlive the decoder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <span>
#include <thread>

#include "DecoderFixtures.hpp"
#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/TextDecoder/TokenProbabilities.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"
#include "Sablon/TokenSampler/DrawSource.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

namespace {

using DecoderFixtures::goldenEncoderOutput;
using DecoderFixtures::loadedDecoder;
using FendralCore::ZovozazOrezi;
using Sablon::DecodingOptions;
using Sablon::GreedyTokenSampler;
using Sablon::TextDecoder;

constexpr std::int64_t goldenWidth = 32;

// The goldens' options: what a case names, and otherwise the prefill cache, no blank or non-speech
// suppression and no first-token threshold, as the goldens were recorded.
DecodingOptions optionsOf(const nlohmann::json& json) {
    DecodingOptions::Parameters parameters;
    parameters.usePrefillCache = true;
    parameters.suppressBlank = false;
    parameters.supressTokens = std::vector<std::int64_t>{};
    parameters.firstTokenLogProbThreshold = std::nullopt;
    if (json.contains("usePrefillCache")) parameters.usePrefillCache = json["usePrefillCache"];
    if (json.contains("withoutTimestamps")) parameters.withoutTimestamps = json["withoutTimestamps"];
    if (json.contains("sampleLength")) parameters.sampleLength = json["sampleLength"];
    if (json.contains("language")) parameters.language = json["language"].get<std::string>();
    if (json.contains("task") && json["task"] == "translate") parameters.task = Sablon::DecodingTask::translate;
    if (json.contains("promptTokens")) parameters.promptTokens = json["promptTokens"].get<std::vector<std::int64_t>>();
    if (json.contains("prefixTokens")) parameters.prefixTokens = json["prefixTokens"].get<std::vector<std::int64_t>>();
    if (json.contains("maxInitialTimestamp")) parameters.maxInitialTimestamp = json["maxInitialTimestamp"].get<float>();
    if (json.contains("beamSize")) parameters.beamSize = json["beamSize"].get<std::int64_t>();
    if (json.contains("patience")) parameters.patience = json["patience"].get<float>();
    if (json.contains("lengthPenalty")) parameters.lengthPenalty = json["lengthPenalty"].get<float>();
    if (json.contains("firstTokenLogProbThreshold")) {
        parameters.firstTokenLogProbThreshold = json["firstTokenLogProbThreshold"].get<float>();
    }
    return DecodingOptions(parameters);
}

// Pairs a decoder with the inputs one window decodes from. Members are destroyed in reverse order,
// so the inputs go first and the decoder, whose destruction waits for a running callback, goes
// last.
struct Decoding {
    std::unique_ptr<TextDecoder> decoder;
    std::shared_ptr<Sablon::DecodingInputs> inputs;
};

// The goldens bound the token index, the prompt included; the options count the window's tokens.
// The goldens count the sample length over the whole token list, in a context of 224 positions where
// the engine gives a window the model's whole context: the window stops where the reference's did.
void countWindowTokens(DecodingOptions& options, const Decoding& decoding) {
    constexpr std::int64_t goldenContext = 224;
    const auto prompt = static_cast<std::int64_t>(decoding.inputs->initialPrompt.size());
    // With a prompt of 4 tokens, a golden sample length of 20 becomes min(20 - 3, 224 - 1 - 4) =
    // 17, while one of 224 becomes min(221, 219) = 219, where the golden context is the limit. The
    // prompt's length is read from the inputs, so this must run after they are prefilled.
    options.sampleLength = std::min(options.sampleLength - (prompt - 1), goldenContext - 1 - prompt);
}

// Starts from the start-of-transcript token alone and lets prefillDecoderInputs complete the
// inputs in place from the options. Tests that compare two runs call this once for each, so that
// neither starts from inputs the other has used.
Decoding prefilled(const std::string& model, const DecodingOptions& options,
                   const Platform::ML::ModelConfiguration& configuration = {}) {
    Decoding decoding{loadedDecoder(model, true, configuration), nullptr};
    const std::int64_t startOfTranscript = decoding.decoder->tokenizer()->specialTokens().startOfTranscriptToken;
    decoding.inputs = decoding.decoder->prepareDecoderInputs({startOfTranscript});
    decoding.decoder->prefillDecoderInputs(*decoding.inputs, options);
    return decoding;
}

Sablon::DecodingResult decode(Decoding& decoding, const DecodingOptions& options,
                              const Sablon::DecodingCallback& callback = {}) {
    // Temperature 0 makes the sampler take the most probable token, so that two runs with equal
    // inputs can be compared token by token.
    GreedyTokenSampler sampler(Platform::ML::Float16(0), decoding.decoder->tokenizer()->specialTokens().endToken, options);
    return decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, sampler, options, callback);
}

// The golden's tokens; where the random model loops, the guard stops the window early, in the golden's
// tokens, and asks for a retry.
void expectGoldenTokens(const Sablon::DecodingResult& result, const nlohmann::json& golden, const std::string& name) {
    const auto expected = golden["tokens"].get<std::vector<std::int64_t>>();
    if (result.fallback && result.fallback->fallbackReason == "repetition") {
        // A guarded window must be shorter than the golden, which also keeps the comparison below
        // from reading past the golden's end. With 20 tokens against 40, the first 19 are compared
        // and the last, the window's own end token, is left out. A failed ASSERT here returns from
        // this helper only, and the calling test goes on.
        ASSERT_LT(result.tokens.size(), expected.size()) << name;
        EXPECT_TRUE(std::equal(result.tokens.begin(), result.tokens.end() - 1, expected.begin())) << name;
        return;
    }
    EXPECT_EQ(result.tokens, expected) << name;
}

TEST(DecodeText, ProducesTheReferenceGreedyTokenSequences) {
    for (const auto& golden : DecoderFixtures::greedyGoldens()) {
        const std::string name = golden["name"];
        auto options = optionsOf(golden["options"]);
        auto decoding = prefilled(golden["model"], options);
        // The prefill above ran with the golden's own sample length. Only the decode below uses
        // the converted one, which needs the prefilled prompt.
        countWindowTokens(options, decoding);
        // The cache length says how many positions the prefill cache already covers. Where the
        // golden has 0, the prompt is forced through the decoder step by step, and the timestamp
        // slot is treated differently further down.
        EXPECT_EQ(decoding.inputs->cacheLength.values<std::int32_t>()[0], golden["prefilled"].get<int>()) << name;

        const auto result = decode(decoding, options);
        expectGoldenTokens(result, golden, name);
        const auto logProbs = golden["logProbs"].get<std::vector<float>>();
        // Must stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(result.tokenLogProbs.size(), result.tokens.size()) << name;
        // Forced through the decoder, the prompt's timestamp slot holds the model's first choice, and
        // its log probability, where the goldens record the prompt's 0.
        const auto& special = decoding.decoder->tokenizer()->specialTokens();
        // Timestamp tokens are the ids from timeTokenBegin upwards, so the first such id marks the
        // slot. Without one, slot is the end iterator, slotSampled is false and the index goes
        // unused.
        const auto slot = std::find_if(result.tokens.begin(), result.tokens.end(),
                                       [&](std::int64_t token) { return token >= special.timeTokenBegin; });
        const bool slotSampled = golden["prefilled"] == 0 && slot != result.tokens.end();
        const auto slotIndex = static_cast<std::size_t>(slot - result.tokens.begin());
        // A window the guard stopped ends in an end token of its own.
        const bool cut = result.fallback && result.fallback->fallbackReason == "repetition";
        // The golden may be longer than a window that was cut. With 40 recorded values and 20
        // tokens of which the last is the guard's end token, min(40, 19) compares the first 19.
        for (std::size_t i = 0; i < std::min(logProbs.size(), result.tokens.size() - (cut ? 1 : 0)); ++i) {
            if (slotSampled && i == slotIndex) {
                // There is no recorded value for a sampled slot, so the check is only that it is a
                // log probability, which can't be above 0.
                EXPECT_LE(result.tokenLogProbs[i].at(result.tokens[i]), 0.0f) << name << " token " << i;
                continue;
            }
            EXPECT_NEAR(result.tokenLogProbs[i].at(result.tokens[i]), logProbs[i], 0.02) << name << " token " << i;
        }
        EXPECT_EQ(result.text, decoding.decoder->tokenizer()->decode(std::vector<int>(result.tokens.begin(), result.tokens.end())));
        const float noSpeechProb = golden["noSpeechProb"];
        // The tolerance is one percent of the recorded value, because a fixed one would accept
        // nearly anything for a very small probability: at 0.0001 it allows an error of 0.000001.
        EXPECT_NEAR(result.noSpeechProb, noSpeechProb, 0.01f * noSpeechProb) << name;
        // A golden that sets this threshold is one whose first token fails it, so the window must
        // ask for a retry and name that rule as the reason.
        if (options.firstTokenLogProbThreshold) {
            ASSERT_TRUE(result.fallback) << name;
            EXPECT_EQ(*result.fallback, (Sablon::DecodingFallback{true, "firstTokenLogProbThreshold"})) << name;
        }
    }
}

TEST(DecodeText, BeamSearchProducesTheReferenceTokenSequences) {
    for (const auto& golden : DecoderFixtures::beamGoldens()) {
        const std::string name = golden["name"];
        auto options = optionsOf(golden["options"]);
        auto decoding = prefilled(golden["model"], options);
        countWindowTokens(options, decoding);
        // The sampler takes its beam count and patience from the same options as the decoder.
        // decodeText is called as for the greedy sampler; only the sampler passed to it differs.
        Sablon::BeamSearchTokenSampler search(options.beamCount(), decoding.decoder->tokenizer()->specialTokens().endToken,
                                              options.beamPatience());
        const auto result =
            decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, search, options);
        EXPECT_EQ(result.tokens, golden["tokens"].get<std::vector<std::int64_t>>()) << name;
        // A forced prompt's timestamp slot is the model's choice, which the average also counts.
        if (golden["prefilled"] == 0) {
            EXPECT_LT(result.avgLogProb, golden["avgLogProb"].get<float>()) << name;
        } else {
            EXPECT_NEAR(result.avgLogProb, golden["avgLogProb"].get<float>(), 0.02) << name;
        }
        EXPECT_EQ(result.temperature, 0.0f) << name;
    }
}

// The batched step of a search runs on int8 weights too. Rounding moves the golden model's near-even
// logits enough to reorder close candidates (a beam of 2 may keep another first token), so the search
// is held to a score near the half-precision one: broken rows would score near a uniform draw, -10.9.
TEST(DecodeText, BeamSearchRunsOnInt8Weights) {
    Platform::ML::ModelConfiguration int8;
    int8.weightPrecision = Platform::ML::WeightPrecision::int8;
    for (const auto& golden : DecoderFixtures::beamGoldens()) {
        const std::string name = golden["name"];
        auto options = optionsOf(golden["options"]);
        auto decoding = prefilled(golden["model"], options, int8);
        countWindowTokens(options, decoding);
        Sablon::BeamSearchTokenSampler search(options.beamCount(), decoding.decoder->tokenizer()->specialTokens().endToken,
                                              options.beamPatience());
        const auto result =
            decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, search, options);
        EXPECT_FALSE(result.tokens.empty()) << name;
        // A uniform choice among about 52,000 tokens scores -ln(52,000), roughly -10.9, so a
        // margin of 0.5 leaves room for rounding yet still tells a working search from broken
        // rows.
        EXPECT_NEAR(result.avgLogProb, golden["avgLogProb"].get<float>(), 0.5) << name;
        EXPECT_EQ(result.temperature, 0.0f) << name;
    }
}

// With one draw per step among the single most probable token, every best-of draw is the greedy
// sequence: the search closes on it with the greedy loop's tokens.
TEST(DecodeText, BestOfDrawsAmongOneTokenGiveTheGreedySequence) {
    for (const auto& golden : DecoderFixtures::greedyGoldens()) {
        const std::string name = golden["name"];
        if (golden["options"].contains("firstTokenLogProbThreshold")) continue;
        auto parameters = optionsOf(golden["options"]);
        // With one candidate left, the temperature of 0.5 can't change which token is drawn. The
        // three draws therefore agree, and the greedy goldens can serve as the expected tokens.
        // The temperature is still reported as 0.5 in the result.
        parameters.topK = 1;
        parameters.bestOf = 3;
        auto decoding = prefilled(golden["model"], parameters);
        countWindowTokens(parameters, decoding);
        Sablon::BestOfTokenSampler search(Platform::ML::Float16(0.5f),
                                          decoding.decoder->tokenizer()->specialTokens().endToken, parameters);
        const auto result =
            decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, search, parameters);
        EXPECT_EQ(result.tokens, golden["tokens"].get<std::vector<std::int64_t>>()) << name;
        EXPECT_EQ(result.temperature, 0.5f) << name;
    }
}

// The reference's masks at every step of its decoding, replayed through the filter on logits where the
// end token stands far above the rest, so that the dominance test never adds to them.
TEST(DecodeText, TimestampRuleMasksMatchTheReferenceAtEveryStep) {
    for (const auto& golden : DecoderFixtures::greedyGoldens()) {
        const std::string name = golden["name"];
        const auto options = optionsOf(golden["options"]);
        // Goldens without timestamps are passed over, as this test replays only the timestamp
        // masks.
        if (options.withoutTimestamps) continue;
        const auto decoder = loadedDecoder(golden["model"]);
        const auto& special = decoder->tokenizer()->specialTokens();
        const auto filters = decoder->createLogitsFilters(options, golden["prefilled"], golden["timestampSampleBegin"]);
        // The timestamp filter is taken from the back of the list, and calling back() on an empty
        // vector is undefined, so the test has to stop here if there are no filters.
        ASSERT_FALSE(filters.empty()) << name;
        const auto running = golden["runningTokens"].get<std::vector<std::int64_t>>();
        for (const auto& step : golden["timestampMasks"]) {
            const std::size_t position = step["position"];
            // Each step needs its own logits, because the filter writes into the array it is given
            // and masks left by one step would be counted in the next.
            Platform::ML::MultiArray logits({1, 1, *decoder->logitsSize()}, Platform::ML::MultiArrayDataType::float16);
            logits.setValueAt(special.endToken, 20.0);
            // The filter sees the tokens up to and including the recorded position: for position 3
            // it gets the first four running tokens.
            filters.back()->filterLogits(logits, std::span(running).first(position + 1));
            std::set<std::int64_t> expected;
            for (const auto& range : step["suppressed"]) {
                // The recorded ranges are half-open, so a range of 5 and 8 stands for the tokens
                // 5, 6 and 7.
                for (std::int64_t token = range[0]; token < range[1].get<std::int64_t>(); ++token) expected.insert(token);
            }
            std::set<std::int64_t> suppressed;
            const auto values = logits.values<Platform::ML::Float16>();
            for (std::size_t token = 0; token < values.size(); ++token) {
                // A suppressed token is recognized by its infinite logit. Comparing whole sets
                // finds a token masked too many as well as one that is missing.
                if (std::isinf(static_cast<float>(values[token]))) suppressed.insert(static_cast<std::int64_t>(token));
            }
            EXPECT_EQ(suppressed, expected) << name << " at position " << position;
        }
    }
}

TEST(DecodeText, NoSpeechProbabilityIsTheSameWithAndWithoutThePrefillCache) {
    for (const std::string model : {"multilingual", "english"}) {
        float probabilities[2];
        for (const bool usePrefillCache : {true, false}) {
            const DecodingOptions options({.sampleLength = 8, .usePrefillCache = usePrefillCache,
                                           .firstTokenLogProbThreshold = std::nullopt});
            auto decoding = prefilled(model, options);
            // The bool is the index: the run without the cache fills element 0 and the run with it
            // fills element 1.
            probabilities[usePrefillCache] = decode(decoding, options).noSpeechProb;
        }
        // Without this check, two runs that both reported 0 would pass the comparison below.
        EXPECT_GT(probabilities[0], 0.0f) << model;
        EXPECT_FLOAT_EQ(probabilities[0], probabilities[1]) << model;
    }
    // The English vocabulary's own id, never the multilingual fallback 50362 (<|notimestamps|> there).
    EXPECT_EQ(Sablon::noSpeechToken(*loadedDecoder("english")->tokenizer()), 50361);
    EXPECT_EQ(Sablon::noSpeechToken(*loadedDecoder("multilingual")->tokenizer()), 50362);
}

TEST(DecodeText, ASampleLengthOfNoTokensMakesNoDecoderCall) {
    const DecodingOptions options({.sampleLength = 0, .usePrefillCache = true});
    auto decoding = prefilled("multilingual", options);
    const auto& special = decoding.decoder->tokenizer()->specialTokens();
    const auto result = decode(decoding, options);
    // Nothing is sampled, yet the result still holds the whole prompt, with timeTokenBegin in the
    // timestamp slot, and is closed by an end token.
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t>{special.startOfTranscriptToken, special.englishToken,
                                                        special.transcribeToken, special.timeTokenBegin,
                                                        special.endToken}));
    // No token was scored, so the average is 0 and not the NaN that dividing 0 by 0 would give,
    // which would fail this comparison.
    EXPECT_EQ(result.avgLogProb, 0.0f);
    EXPECT_EQ(result.timings->totalDecodingLoops, 0);
    EXPECT_EQ(result.language, "en");
    EXPECT_FALSE(result.fallback.has_value());
}

TEST(DecodeText, ReportsTheOptionsLanguageAndTheSamplersRoundedTemperature) {
    const DecodingOptions options({.language = "de", .sampleLength = 8, .firstTokenLogProbThreshold = std::nullopt});
    auto decoding = prefilled("multilingual", options);
    // The sampler's options differ from the decoder's on purpose: top-k 1 keeps the draw at
    // temperature 0.2 to a single candidate. The nearest half-precision value to 0.2 is about
    // 0.19995, too far off for EXPECT_FLOAT_EQ, so the result must carry the rounded temperature.
    GreedyTokenSampler sampler(Platform::ML::Float16(0.2f), decoding.decoder->tokenizer()->specialTokens().endToken,
                               DecodingOptions({.topK = 1}));
    const auto result = decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, sampler, options);
    EXPECT_EQ(result.language, "de");
    // The language was given by the options and not detected, so its log probability is 0, a
    // probability of 1.
    EXPECT_EQ(result.languageProbs, (std::map<std::string, float>{{"de", 0.0f}}));
    EXPECT_FLOAT_EQ(result.temperature, 0.2f);
    ASSERT_TRUE(result.cache);
    EXPECT_TRUE(result.cache->alignmentWeights) << "the golden model has alignment heads";
}

// Collects progress on the executor's thread and lets the test wait for it.
struct ProgressLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sablon::TranscriptionProgress> reports;

    // The returned function holds a pointer to this log and runs on another thread, so the log
    // must be declared before the decoder that calls it and thus be destroyed after it. The answer
    // is what each call returns: false asks the window to stop, and an empty optional leaves it
    // running.
    Sablon::DecodingCallback callback(std::optional<bool> answer) {
        return [this, answer](const Sablon::TranscriptionProgress& progress) {
            std::lock_guard lock(mutex);
            reports.push_back(progress);
            changed.notify_all();
            return answer;
        };
    }

    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The condition is tested before waiting, so reports that arrived earlier count and no
        // notification is missed. After 20 seconds without enough reports the result is false, and
        // the test fails where it would otherwise hang.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= count; });
    }
};

TEST(DecodeText, ACallbackAnsweringFalseStopsTheWindowEarly) {
    const DecodingOptions options({.usePrefillCache = false, .firstTokenLogProbThreshold = std::nullopt});
    auto complete = prefilled("multilingual", options);
    const auto full = decode(complete, options);
    ASSERT_GT(full.tokens.size(), 30u) << "the golden decode must run long enough to be cut short";

    ProgressLog log;
    auto decoding = prefilled("multilingual", options);
    const auto stopped = decode(decoding, options, log.callback(false));
    // The answer comes from the executor's thread while decoding goes on, so the step at which the
    // window stops isn't fixed. The test asks only for a shorter result that begins like the full
    // one.
    EXPECT_LT(stopped.tokens.size(), full.tokens.size());
    // The stopped window's last token is its own end token, where the full decode has some other
    // token, so it is left out: of 12 stopped tokens, 11 are compared.
    EXPECT_EQ(std::vector<std::int64_t>(full.tokens.begin(), full.tokens.begin() + stopped.tokens.size() - 1),
              std::vector<std::int64_t>(stopped.tokens.begin(), stopped.tokens.end() - 1));
    EXPECT_FALSE(stopped.fallback && stopped.fallback->fallbackReason == "firstTokenLogProbThreshold");
    EXPECT_TRUE(log.waitFor(1));
}

TEST(DecodeText, ACallbackAnsweringNothingNeverStopsAndSeesTheRunningText) {
    const DecodingOptions options({.sampleLength = 12, .skipSpecialTokens = true, .firstTokenLogProbThreshold = std::nullopt});
    auto reference = prefilled("multilingual", options);
    const auto expected = decode(reference, options);

    ProgressLog log;
    auto decoding = prefilled("multilingual", options);
    const auto result = decode(decoding, options, log.callback(std::nullopt));
    EXPECT_EQ(result.tokens, expected.tokens);
    ASSERT_TRUE(log.waitFor(1));
    // The executor may still add reports, so reading them needs the lock. Being declared last, the
    // lock is released before the decoder is destroyed; otherwise the decoder would wait for a
    // callback that is itself waiting for this mutex.
    std::lock_guard lock(log.mutex);
    for (const auto& progress : log.reports) {
        EXPECT_EQ(progress.text.find("<|"), std::string::npos) << progress.text;
        EXPECT_EQ(progress.windowId, 0);
        EXPECT_TRUE(progress.compressionRatio);
    }
    // Skipping special tokens applies to the progress text checked above, while the final text
    // keeps them.
    EXPECT_NE(result.text.find("<|startoftranscript|>"), std::string::npos);
}

TEST(DecodeText, StopRequestsAtForcedPromptPositionsAreIgnored) {
    const DecodingOptions options({.sampleLength = 12, .usePrefillCache = false, .firstTokenLogProbThreshold = std::nullopt});
    auto reference = prefilled("multilingual", options);
    const auto expected = decode(reference, options);
    // The prompt is measured after prefilling, when it is complete. The callback recognizes a
    // forced position by a running token count equal to this length.
    const auto promptLength = reference.inputs->initialPrompt.size();

    // While the prompt is forced the running tokens are the prompt alone; only then does it say stop.
    std::atomic<int> stopRequests = 0;
    auto decoding = prefilled("multilingual", options);
    const auto result = decode(decoding, options, [&](const Sablon::TranscriptionProgress& progress) {
        // Both returns spell out std::optional<bool>, since a lambda without a declared return
        // type needs the same type in each of them.
        if (progress.tokens.size() != promptLength) return std::optional<bool>();
        ++stopRequests;
        return std::optional<bool>(false);
    });
    EXPECT_EQ(result.tokens, expected.tokens);
    decoding.decoder.reset();  // waits for the callback that runs
    // In a prompt of four tokens, three positions are followed by a token that is already given,
    // so at most three calls can ask to stop. The count is read only after the decoder is gone,
    // when no callback can still raise it.
    EXPECT_LE(stopRequests, 3);
}

TEST(DecodeText, ConcurrentWindowsOnOneDecoderDoNotDisturbEachOther) {
    const DecodingOptions options({.sampleLength = 40, .firstTokenLogProbThreshold = std::nullopt});
    ProgressLog stopping;  // outlives the decoder, whose executor may still be calling it
    auto decoder = loadedDecoder("multilingual");
    const auto startOfTranscript = decoder->tokenizer()->specialTokens().startOfTranscriptToken;
    const auto encoderOutput = goldenEncoderOutput(goldenWidth);
    // Each call makes its own inputs and sampler. The threads below share only the decoder, the
    // encoder output and the options, which is the sharing under test.
    const auto run = [&](const Sablon::DecodingCallback& callback) {
        auto inputs = decoder->prepareDecoderInputs({startOfTranscript});
        decoder->prefillDecoderInputs(*inputs, options);
        GreedyTokenSampler sampler(Platform::ML::Float16(0), decoder->tokenizer()->specialTokens().endToken, options);
        return decoder->decodeText(encoderOutput, *inputs, sampler, options, callback).tokens;
    };
    const auto expected = run({});

    std::vector<std::int64_t> stopped;
    std::vector<std::int64_t> undisturbed;
    // Each thread writes to a vector of its own, and both are read only after the joins, so the
    // results need no lock.
    std::thread first([&] { stopped = run(stopping.callback(false)); });
    std::thread second([&] { undisturbed = run([](const Sablon::TranscriptionProgress&) { return true; }); });
    first.join();
    second.join();
    EXPECT_EQ(undisturbed, expected);
    // The stop request may come too late to shorten the window, so equal lengths are accepted.
    EXPECT_LE(stopped.size(), expected.size());
}

TEST(DecodeText, FailsClearlyWithoutTokenizerOrModel) {
    const DecodingOptions options;
    auto decoding = prefilled("multilingual", options);
    GreedyTokenSampler sampler(Platform::ML::Float16(0), 50257, options);
    const auto encoderOutput = goldenEncoderOutput(goldenWidth);

    // The inputs were prepared while the model was still there, so decodeText gets as far as the
    // logits before it fails.
    decoding.decoder->setModel(std::nullopt);
    try {
        decoding.decoder->decodeText(encoderOutput, *decoding.inputs, sampler, options);
        FAIL() << "expected a failure";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error, ZovozazOrezi::decodingLogitsFailed("Unable to decode logits"));
    }
    try {
        // Preparing inputs needs the model's cache dimensions, so without a model it fails before
        // there is anything to decode.
        decoding.decoder->prepareDecoderInputs({50258});
        FAIL() << "expected a failure";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error, ZovozazOrezi::prepareDecoderInputsFailed("Unable to determine kvCacheEmbedDim"));
    }
    // The model is still absent here. That the error names the tokenizer shows that decodeText
    // checks for the tokenizer first.
    decoding.decoder->setTokenizer(nullptr);
    try {
        decoding.decoder->decodeText(encoderOutput, *decoding.inputs, sampler, options);
        FAIL() << "expected a failure";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error, ZovozazOrezi::tokenizerUnavailable());
    }
}

}  // namespace

namespace {

// Draws at a temperature repeat with their seed: the same window's attempt decodes the same tokens,
// another attempt others.
TEST(DecodeText, SeededDrawsRepeatTheirWindow) {
    const DecodingOptions options({.topK = 50, .firstTokenLogProbThreshold = std::nullopt});
    // The source of draws is taken by value and moved into the sampler, so each run starts at the
    // beginning of its own sequence. Temperature 1 with 50 candidates leaves enough choice for
    // different draws to lead to different tokens.
    const auto decodeWith = [&](Sablon::UniformSource draws) {
        auto decoding = prefilled("multilingual", options);
        GreedyTokenSampler sampler(Platform::ML::Float16(1.0f), decoding.decoder->tokenizer()->specialTokens().endToken,
                                   options, std::move(draws));
        return decoding.decoder->decodeText(goldenEncoderOutput(goldenWidth), *decoding.inputs, sampler, options).tokens;
    };
    const auto first = decodeWith(Sablon::drawSource(11, 0, 1));
    EXPECT_EQ(decodeWith(Sablon::drawSource(11, 0, 1)), first);
    EXPECT_NE(decodeWith(Sablon::drawSource(11, 0, 2)), first);
}

// The sample length counts the window's own tokens: a previous text longer than it, which once ended
// the window inside the prompt with no token, leaves the window its length; one that alone would fill
// the model interface's 224 positions is cut to half the runtime's 448, and the window still decodes.
TEST(DecodeText, APreviousTextLongerThanTheSampleLengthLeavesTheWindowItsTokens) {
    for (const std::size_t previousLength : {100, 300}) {
        std::vector<std::int64_t> previousText(previousLength);
        // Fills the previous text with distinct ids from 1000 up, at most 1299, which are ordinary
        // text tokens far below the special ones.
        std::iota(previousText.begin(), previousText.end(), 1000);
        const DecodingOptions options({.sampleLength = 5, .promptTokens = previousText,
                                       .firstTokenLogProbThreshold = std::nullopt});
        auto decoding = prefilled("multilingual", options);
        const auto result = decode(decoding, options);
        const auto& special = decoding.decoder->tokenizer()->specialTokens();
        // The result begins at the start of transcript, so the previous text is not part of the
        // window's tokens.
        ASSERT_EQ(result.tokens.front(), special.startOfTranscriptToken) << previousLength;
        // The start of transcript, language, task and the chosen timestamp, up to five more and the end.
        EXPECT_GT(result.tokens.size(), 5u) << previousLength;
        // The four prompt tokens and the end token make 5 by themselves, so the lower bound above
        // asks for at least one sampled token, and this one allows the five of the sample length.
        EXPECT_LE(result.tokens.size(), 4u + 5u + 1u) << previousLength;
    }
}

}  // namespace
