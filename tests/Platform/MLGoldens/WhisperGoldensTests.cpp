// The runtime's Whisper models against the NumPy reference (tools/reference). Each stage gets the
// reference's own input, rounded to half precision as the models pass it on, so errors do not add up
// across stages and every tolerance speaks for one model alone.
//
// Tolerances are |runtime − reference| ≤ absolute + relative · |reference|. Half precision carries 11
// significant bits: one unit in the last place is 2⁻¹¹ ≈ 4.9e-4 relative, so two outputs that differ
// by one rounding already differ by that much. Each tolerance allows a few such units; the runtime
// stays within a third of every allowance. It is still tight: the reference with one defect put in
// misses by far more than the allowance (zero instead of reflect padding in the mel: 500 times; a
// missing value bias in one encoder layer: 4 times; one padding position opened too many: 60 times;
// a wrong alignment head: 700 times; decoder positions off by one: 1400 times).
//
// The model's weights are the seeded maker's with attention queries, keys and the decoder's
// embeddings scaled up (see GoldenModelFolder.hpp), so that attention is peaked and logits spread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "NpyFile.hpp"
#include "Platform/ML/Model.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"
#include "ReferenceComparison.hpp"
#include "tools/reference/GoldenModelFolder.hpp"

namespace fs = std::filesystem;
using Platform::ML::FeatureMap;
using Platform::ML::Float16;
using Platform::ML::Model;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayDataType;
using ReferenceComparison::DecoderState;
using ReferenceComparison::expectClose;
using ReferenceComparison::floatsOf;
using ReferenceComparison::halfArray;
using ReferenceComparison::int32Scalar;
using ReferenceComparison::Tolerance;

namespace {

// Mel values lie in about [−1, 1.5] and are computed from exact samples: two units of the last
// place at magnitude 1.
constexpr Tolerance melTolerance{2e-3, 0.0};
// Encoder outputs are layer-normalised (|x| ≲ 4); the runtime keeps activations in single
// precision, the reference in double, both from the same half-precision weights.
constexpr Tolerance encoderTolerance{2e-3, 2e-3};
// Logits and cache entries spread about ±3 here.
constexpr Tolerance logitsTolerance{2e-3, 2e-3};
constexpr Tolerance cacheTolerance{2e-3, 2e-3};
// Alignment weights average softmax rows over 1500 positions (≈ 7e-4 each, peaks near 6e-3).
constexpr Tolerance alignmentTolerance{2e-6, 1e-2};
// With int8 weights (see Int8WeightsStayWithinTheirBound).
constexpr Tolerance int8EncoderTolerance{4e-3, 2e-3};
constexpr Tolerance int8LogitsTolerance{5e-2, 2e-2};

fs::path goldenFile(const std::string& name) {
    return fs::path(FENDRAL_SOURCE_ROOT) / "tests/Platform/MLGoldens/goldens" / (name + ".npy.gz");
}

NpyArray golden(const std::string& name) { return NpyArray::readGzip(goldenFile(name)); }

// The reference's signal: 0.75 s of two triangle waves and noise, then silence; every sample is a
// multiple of 2⁻²⁰ and so exact in single precision.
MultiArray goldenSignal() {
    MultiArray audio({Platform::ML::Whisper::windowSamples}, MultiArrayDataType::float32);
    float* samples = audio.mutableDataPointer<float>();
    std::uint64_t state = 0x853C49E6748FEA9BULL;
    for (std::int64_t n = 0; n < 12000; ++n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::int64_t noise = static_cast<std::int64_t>((state >> 33) % 65536) - 32768;
        const std::int64_t slow = std::abs(n % 64 - 32) - 16;
        const std::int64_t fast = std::abs(n % 16 - 8) - 4;
        samples[n] = static_cast<float>(slow * 65536 + fast * 32768 + noise) / 1048576.0f;
    }
    return audio;
}

// The reference keeps every fifth logit and the last 64.
std::vector<float> logitsSubset(const std::vector<float>& logits) {
    std::vector<float> subset;
    const auto vocabulary = static_cast<std::int64_t>(logits.size());
    for (std::int64_t id = 0; id < vocabulary; ++id) {
        if (id % 5 == 0 || id >= vocabulary - 64) subset.push_back(logits[id]);
    }
    return subset;
}

std::vector<float> slice(const std::vector<float>& values, std::size_t row, std::size_t width) {
    return {values.begin() + static_cast<std::ptrdiff_t>(row * width),
            values.begin() + static_cast<std::ptrdiff_t>((row + 1) * width)};
}

// The golden model folders, made once for all tests with the C++ maker.
class WhisperGoldens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::random_device device;
        root_ = fs::temp_directory_path() / ("whisper-goldens-" + std::to_string(device()) + std::to_string(device()));
        const fs::path fixtures(FENDRAL_FIXTURES);
        tools::Reference::makeGoldenModelFolder(root_ / "multilingual", fixtures / "whisper-multilingual-tokenizer");
        tools::Reference::makeGoldenModelFolder(root_ / "english", fixtures / "whisper-en-tokenizer");
    }
    static void TearDownTestSuite() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    static Model load(const std::string& folder, const std::string& model,
                      Platform::ML::ProductPrecision precision = Platform::ML::ProductPrecision::single,
                      Platform::ML::WeightPrecision weights = Platform::ML::WeightPrecision::asStored) {
        Platform::ML::ModelConfiguration configuration;
        configuration.productPrecision = precision;
        configuration.weightPrecision = weights;
        return Model::load(root_ / folder / (model + ".mlmodelc"), configuration);
    }

    static fs::path root_;
};

fs::path WhisperGoldens::root_;

// One decoder forced through the golden tokens, checked step by step against the full-sequence pass.
void expectCachedDecoderStepsMatchTheFullSequencePass(const Model& decoder) {
    const MultiArray encoderOutput = halfArray(golden("encoder_output"));
    const auto tokens = golden("decoder_tokens").int32s();
    const auto logits = golden("decoder_logits_subset");
    const auto keys = golden("decoder_key_updates").halvesAsFloats();
    const auto values = golden("decoder_value_updates").halvesAsFloats();
    const auto alignment = golden("decoder_alignment").halvesAsFloats();
    const std::size_t subsetWidth = static_cast<std::size_t>(logits.shape[1]);
    const std::size_t cacheWidth = 64;

    DecoderState state(static_cast<std::int64_t>(cacheWidth));
    for (std::size_t position = 0; position < tokens.size(); ++position) {
        const std::string step = "step " + std::to_string(position);
        state.openPosition(static_cast<std::int64_t>(position));
        const auto outputs =
            decoder.predict(state.inputs(tokens[position], static_cast<std::int32_t>(position), encoderOutput));
        expectClose(logitsSubset(floatsOf(outputs.at("logits"))),
                    slice(logits.halvesAsFloats(), position, subsetWidth), logitsTolerance, step + " logits");
        expectClose(floatsOf(outputs.at("key_cache_updates")), slice(keys, position, cacheWidth), cacheTolerance,
                    step + " keys");
        expectClose(floatsOf(outputs.at("value_cache_updates")), slice(values, position, cacheWidth), cacheTolerance,
                    step + " values");
        expectClose(floatsOf(outputs.at("alignment_heads_weights")), slice(alignment, position, 1500),
                    alignmentTolerance, step + " alignment");
        state.store(outputs.at("key_cache_updates"), outputs.at("value_cache_updates"),
                    static_cast<std::int64_t>(position));
    }
}

}  // namespace

TEST_F(WhisperGoldens, MelSpectrogramOfTheFixedSignal) {
    const auto mel80 = load("multilingual", "MelSpectrogram").predict({{"audio", goldenSignal()}});
    expectClose(floatsOf(mel80.at("melspectrogram_features")), golden("mel80").halvesAsFloats(), melTolerance, "mel80");

    const fs::path mel128 = root_ / "mel128" / "MelSpectrogram.mlmodelc";
    fs::create_directories(mel128);
    Platform::ML::Whisper::melSpectrogramManifest(128).write(mel128 / "model.json");
    const auto features = Model::load(mel128).predict({{"audio", goldenSignal()}}).at("melspectrogram_features");
    EXPECT_EQ(features.shape(), (MultiArray::Shape{1, 128, 1, 3000}));
    expectClose(floatsOf(features), golden("mel128").halvesAsFloats(), melTolerance, "mel128");
}

TEST_F(WhisperGoldens, AudioEncoderOfTheGoldenMel) {
    const auto output = load("multilingual", "AudioEncoder")
                            .predict({{"melspectrogram_features", halfArray(golden("mel80"))}})
                            .at("encoder_output_embeds");
    EXPECT_EQ(output.shape(), (MultiArray::Shape{1, 32, 1, 1500}));
    expectClose(floatsOf(output), golden("encoder_output").halvesAsFloats(), encoderTolerance, "encoder output");
}

// bfloat16 products keep about three significant digits of each product. On this small model the
// encoder's outputs still stay within the single-precision allowance, and a decoder with bfloat16
// cross-attention projections picks the same greedy token at every step of the golden sequence from
// them as the single-precision decoder from the single-precision encoder's.
TEST_F(WhisperGoldens, AudioEncoderWithBFloat16Products) {
    if (!Platform::ML::Primitives::bfloat16ProductsAvailable()) GTEST_SKIP() << "no bfloat16 products here";
    const FeatureMap mel{{"melspectrogram_features", halfArray(golden("mel80"))}};
    const auto single = load("multilingual", "AudioEncoder").predict(mel).at("encoder_output_embeds");
    const auto bfloat16 = load("multilingual", "AudioEncoder", Platform::ML::ProductPrecision::bfloat16)
                              .predict(mel)
                              .at("encoder_output_embeds");
    expectClose(floatsOf(bfloat16), golden("encoder_output").halvesAsFloats(), encoderTolerance,
                "bfloat16 encoder output");

    const auto tokens = golden("decoder_tokens").int32s();
    const auto greedyTokens = [&](const MultiArray& encoderOutput, Platform::ML::ProductPrecision precision) {
        const Model decoder = load("multilingual", "TextDecoder", precision);
        DecoderState state(64);
        std::vector<std::int64_t> chosen;
        for (std::size_t position = 0; position < tokens.size(); ++position) {
            state.openPosition(static_cast<std::int64_t>(position));
            const auto outputs =
                decoder.predict(state.inputs(tokens[position], static_cast<std::int32_t>(position), encoderOutput));
            const auto logits = floatsOf(outputs.at("logits"));
            chosen.push_back(std::max_element(logits.begin(), logits.end()) - logits.begin());
            state.store(outputs.at("key_cache_updates"), outputs.at("value_cache_updates"),
                        static_cast<std::int64_t>(position));
        }
        return chosen;
    };
    EXPECT_EQ(greedyTokens(bfloat16, Platform::ML::ProductPrecision::bfloat16),
              greedyTokens(single, Platform::ML::ProductPrecision::single));
}

// int8 weights round each matrix row to 255 levels of its largest magnitude, and each activation row
// likewise: every product term is off by up to half a level of either factor, about 0.4 % of the row's
// largest weight times the activation, or the other way round. Over a width of 32 these errors are
// independent and partly cancel, but they pass through every layer. A logit comes out of about ten
// rounded products in a chain (attention and feed-forward of each layer, the output projection); errors
// of independent signs add in quadrature, √10 × 0.4 % ≈ 1.3 % of values spreading about ±3 here, some
// 0.04. The allowance is 0.05 + 2 %; the worst step is at 0.6 of it (0.039 off at 0.76). Layer-normed
// encoder outputs move far less: 2e-3 at most, allowed 4e-3 + 0.2 %.
TEST_F(WhisperGoldens, Int8WeightsStayWithinTheirBound) {
    using Platform::ML::ProductPrecision;
    using Platform::ML::WeightPrecision;
    const auto encoderOutput = load("multilingual", "AudioEncoder", ProductPrecision::single, WeightPrecision::int8)
                                   .predict({{"melspectrogram_features", halfArray(golden("mel80"))}})
                                   .at("encoder_output_embeds");
    expectClose(floatsOf(encoderOutput), golden("encoder_output").halvesAsFloats(), int8EncoderTolerance,
                "int8 encoder output");

    const Model decoder = load("multilingual", "TextDecoder", ProductPrecision::single, WeightPrecision::int8);
    const MultiArray goldenOutput = halfArray(golden("encoder_output"));
    const auto tokens = golden("decoder_tokens").int32s();
    const auto logits = golden("decoder_logits_subset");
    const std::size_t subsetWidth = static_cast<std::size_t>(logits.shape[1]);
    DecoderState state(64);
    for (std::size_t position = 0; position < tokens.size(); ++position) {
        state.openPosition(static_cast<std::int64_t>(position));
        const auto outputs =
            decoder.predict(state.inputs(tokens[position], static_cast<std::int32_t>(position), goldenOutput));
        expectClose(logitsSubset(floatsOf(outputs.at("logits"))), slice(logits.halvesAsFloats(), position, subsetWidth),
                    int8LogitsTolerance, "int8 step " + std::to_string(position) + " logits");
        state.store(outputs.at("key_cache_updates"), outputs.at("value_cache_updates"),
                    static_cast<std::int64_t>(position));
    }
}

// Forcing the tokens through the cached decoder one step at a time must give what the reference's
// full causal pass over the whole sequence gives, with bfloat16 cross-attention projections too.
TEST_F(WhisperGoldens, CachedDecoderStepsMatchTheFullSequencePass) {
    std::vector<Platform::ML::ProductPrecision> precisions{Platform::ML::ProductPrecision::single};
    if (Platform::ML::Primitives::bfloat16ProductsAvailable()) precisions.push_back(Platform::ML::ProductPrecision::bfloat16);
    for (const auto precision : precisions) {
        SCOPED_TRACE(precision == Platform::ML::ProductPrecision::single ? "single precision" : "bfloat16");
        expectCachedDecoderStepsMatchTheFullSequencePass(load("multilingual", "TextDecoder", precision));
    }
}

TEST_F(WhisperGoldens, PrefillCachesForTaskAndLanguage) {
    const Model prefill = load("multilingual", "TextDecoderContextPrefill");
    for (const auto& [task, language] : {std::pair{0, 50259}, std::pair{1, 50261}}) {
        const std::string name = "task" + std::to_string(task) + "_language" + std::to_string(language);
        const auto outputs = prefill.predict({{"task", int32Scalar(task)}, {"language", int32Scalar(language)}});
        EXPECT_EQ(outputs.at("key_cache_prefill").shape(), (MultiArray::Shape{1, 64, 1, 3}));
        expectClose(floatsOf(outputs.at("key_cache_prefill")), golden("prefill_keys_" + name).halvesAsFloats(),
                    cacheTolerance, "prefill keys " + name);
        expectClose(floatsOf(outputs.at("value_cache_prefill")), golden("prefill_values_" + name).halvesAsFloats(),
                    cacheTolerance, "prefill values " + name);
    }

    const auto english = load("english", "TextDecoderContextPrefill").predict({{"task", int32Scalar(0)}, {"language", int32Scalar(0)}});
    EXPECT_EQ(english.at("key_cache_prefill").shape(), (MultiArray::Shape{1, 64, 1, 1}));
    expectClose(floatsOf(english.at("key_cache_prefill")), golden("english_prefill_keys").halvesAsFloats(),
                cacheTolerance, "English prefill keys");
    expectClose(floatsOf(english.at("value_cache_prefill")), golden("english_prefill_values").halvesAsFloats(),
                cacheTolerance, "English prefill values");
}

// The first decoder step after a prefill: the prefilled positions in the cache, the step right after.
TEST_F(WhisperGoldens, DecoderStepAfterThePrefill) {
    struct Case {
        const char* folder;
        const char* prefix;
        std::int32_t token;
    };
    for (const Case& testCase : {Case{"multilingual", "prefill_%s_task0_language50259", 50364},
                                 Case{"english", "english_prefill_%s", 50362}}) {
        char keysName[64];
        char valuesName[64];
        std::snprintf(keysName, sizeof keysName, testCase.prefix, "keys");
        std::snprintf(valuesName, sizeof valuesName, testCase.prefix, "values");
        const MultiArray prefillKeys = halfArray(golden(keysName));
        const std::int64_t prefilled = prefillKeys.shape()[3];

        DecoderState state(64);
        state.store(prefillKeys, halfArray(golden(valuesName)), 0);
        state.openPosition(prefilled);
        const auto outputs = load(testCase.folder, "TextDecoder")
                                 .predict(state.inputs(testCase.token, static_cast<std::int32_t>(prefilled),
                                                       halfArray(golden("encoder_output"))));
        const std::string expected =
            std::string(testCase.folder) == "english" ? "english_after_prefill_logits_subset" : "after_prefill_logits_subset";
        expectClose(logitsSubset(floatsOf(outputs.at("logits"))), golden(expected).halvesAsFloats(), logitsTolerance,
                    std::string(testCase.folder) + " logits after prefill");
    }
}
