// The engine on real weights and real speech against the NumPy reference (tools/reference) reading
// the same hub checkpoint.
//
// The checkpoint's float32 weights are half-precision values widened (every one of tiny's and
// tiny.en's 37.8 million weights comes back unchanged from half precision), so the model folder's
// half-precision weights are the very same numbers and what differs is the arithmetic alone: double
// precision in the reference, single precision in the runtime, which also rounds each model's output
// and its cache entries to half precision. Each stage gets the reference's own input, rounded to half
// precision as the models pass it on, so errors do not add up across stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "NumpyReference.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/ML/Model.hpp"
#include "Platform/MLGoldens/ReferenceComparison.hpp"
#include "RealEngine.hpp"
#include "RealModelFolder.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "SpokenAudio.hpp"

namespace RealModels {
namespace {

using ReferenceComparison::DecoderState;
using ReferenceComparison::expectClose;
using ReferenceComparison::floatsOf;
using ReferenceComparison::halfArray;
using ReferenceComparison::Tolerance;

// Log-mel values lie in about [−1, 1.5], where one half-precision step is 2⁻¹⁰ at most: two steps.
// The worst value is one step off at 0.7 (a quarter of the allowance).
constexpr Tolerance melTolerance{2e-3, 0.0};
// Encoder outputs reach ±13 on speech: the allowance is four half-precision steps of each value,
// and the worst is one step off (7.8e-3 at 12).
constexpr Tolerance encoderTolerance{2e-3, 2e-3};
// Logits reach 28, where a half-precision step is 2⁻⁶. The half-precision cache entries each step
// reads move every logit by about a step of the largest ones, whatever its own size (a logit of 0.05
// is 2.5e-3 off), so the allowance is absolute: two steps at the largest logits. The worst is one
// step off, 1.6e-2.
constexpr Tolerance logitsTolerance{3e-2, 0.0};

struct SpeechCase {
    const char* model;
    const char* language;
    const char* sentence;
};

void PrintTo(const SpeechCase& speech, std::ostream* out) { *out << speech.model; }

class RealForwardPass : public ::testing::TestWithParam<SpeechCase> {};

// The forced prompt's logits, one row per position, each step fed the cache of the steps before it.
std::vector<float> promptLogits(const std::filesystem::path& folder, const std::vector<std::int64_t>& prompt,
                                const Platform::ML::MultiArray& encoderOutput) {
    const auto decoder = Platform::ML::Model::load(folder / "TextDecoder.mlmodelc");
    const auto& cache = decoder.description().inputDescriptionsByName.at("key_cache").multiArrayConstraint;
    DecoderState state(cache->shape.at(1));
    std::vector<float> logits;
    for (std::size_t position = 0; position < prompt.size(); ++position) {
        state.openPosition(static_cast<std::int64_t>(position));
        const auto outputs = decoder.predict(state.inputs(static_cast<std::int32_t>(prompt[position]),
                                                          static_cast<std::int32_t>(position), encoderOutput));
        const auto row = floatsOf(outputs.at("logits"));
        logits.insert(logits.end(), row.begin(), row.end());
        state.store(outputs.at("key_cache_updates"), outputs.at("value_cache_updates"),
                    static_cast<std::int64_t>(position));
    }
    return logits;
}

TEST_P(RealForwardPass, StagesAndGreedyTokensFollowTheReference) {
    const auto& speech = GetParam();
    const TestAudioFiles files;
    const auto samples = spokenSamples(speech.sentence, files.folder());
    const auto reference = referenceWindow(realCheckpointFolder(speech.model), samples, speech.language, files.folder());
    auto engine = loadedEngine(speech.model);

    const auto window = engine->audioProcessor()->padOrTrim(samples);
    ASSERT_TRUE(window);
    const auto mel = engine->featureExtractor()->logMelSpectrogram(*window);
    ASSERT_TRUE(mel);
    expectClose(floatsOf(*mel), reference.mel.halvesAsFloats(), melTolerance, "mel");

    const auto encoderOutput = engine->audioEncoder()->encodeFeatures(halfArray(reference.mel));
    ASSERT_TRUE(encoderOutput);
    expectClose(floatsOf(*encoderOutput), reference.encoderOutput.halvesAsFloats(), encoderTolerance, "encoder output");

    expectClose(promptLogits(realModelFolder(speech.model), reference.prompt, halfArray(reference.encoderOutput)),
                reference.promptLogits.halvesAsFloats(), logitsTolerance, "prompt logits");

    // The whole window, from the engine's own mel and encoder output, under the reference's rules:
    // the exact prompt, timestamps, no suppressed tokens, no first-token threshold.
    const Sablon::DecodingOptions options({.language = std::string(speech.language),
                                           .usePrefillCache = false,
                                           .supressTokens = std::vector<std::int64_t>{},
                                           .firstTokenLogProbThreshold = std::nullopt});
    auto& decoder = *engine->textDecoder();
    const auto specialTokens = engine->tokenizer()->specialTokens();
    auto inputs = decoder.prepareDecoderInputs({specialTokens.startOfTranscriptToken});
    decoder.prefillDecoderInputs(*inputs, options);
    Sablon::GreedyTokenSampler sampler(Platform::ML::Float16(0), specialTokens.endToken, options);
    const auto decoded = decoder.decodeText(*engine->audioEncoder()->encodeFeatures(*mel), *inputs, sampler, options);

    // Past a decision closer than rounding could flip, the two may part; the sentences are chosen so
    // that most of the window is safe.
    ASSERT_GE(reference.safeTokens, reference.tokens.size() * 3 / 4) << "choose a sentence with clearer decisions";
    const std::vector<std::int64_t> safePart(reference.tokens.begin(),
                                             reference.tokens.begin() + static_cast<std::ptrdiff_t>(reference.safeTokens));
    ASSERT_GE(decoded.tokens.size(), safePart.size()) << decoded.text;
    EXPECT_EQ(std::vector<std::int64_t>(decoded.tokens.begin(),
                                        decoded.tokens.begin() + static_cast<std::ptrdiff_t>(safePart.size())),
              safePart)
        << decoded.text;
    if (reference.safeTokens == reference.tokens.size()) {
        EXPECT_EQ(decoded.tokens, reference.tokens) << decoded.text;
    }
    EXPECT_NEAR(decoded.noSpeechProb, reference.noSpeechProb, 2e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Speech, RealForwardPass,
    ::testing::Values(SpeechCase{"tiny.en", "en", "The quick brown fox jumps over the lazy dog. It was a bright cold day."},
                      SpeechCase{"tiny", "en", "Please call Stella and ask her to bring these things from the store."}),
    [](const auto& info) { return parameterName(info.param.model); });

}  // namespace
}  // namespace RealModels
