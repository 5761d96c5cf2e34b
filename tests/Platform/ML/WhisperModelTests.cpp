/*
 * Runs small random Whisper models written to temporary folders and checks what they predict,
 * either against an independent double-precision forward pass or against a second run that must
 * agree with the first. Inputs come from seeded noise, so a failure repeats with the same numbers.
 * Most decoder checks go through a helper that feeds one token per call and carries caches, masks
 * and position from step to step, so its calls must follow the order of the tokens. Bounds are a
 * few half-precision steps where two computations differ, and exact equality where both runs
 * should do the same arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <numbers>
#include <vector>

#include <sys/stat.h>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelFiles/ModelManifest.hpp"
#include "Platform/ML/Support/TemporaryModelFolder.hpp"
#include "Platform/ML/Support/WhisperReference.hpp"
#include "Platform/ML/Whisper/MelSpectrogramModel.hpp"

namespace Platform::ML {
namespace {

using Testing::TemporaryModelFolder;
using Testing::WhisperReference;

constexpr std::int64_t width = 64;  // the test-64 geometry: 2 layers, 2 heads
// The cache stacks both layers along its channel axis: channels 0 to 63 belong to layer 0 and 64
// to 127 to layer 1.
constexpr std::int64_t cacheWidth = 2 * width;
// Valid positions are 0 to 223. The value 224 itself is used below as the first cache_length that
// must be refused.
constexpr std::int64_t cacheLength = 224;
constexpr std::int64_t encoderPositions = 1500;
constexpr WhisperReference::Layout layout{2, 2};

// Deterministic values in [-1, 1).
std::vector<float> noise(std::size_t count, std::uint64_t seed) {
    std::vector<float> values(count);
    for (auto& value : values) {
        // A linear congruential step, which relies on unsigned overflow wrapping modulo 2^64.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 24 of 64 bits, which a float holds exactly. Dividing by 2^23
        // maps 0 to 16777215 onto [0, 2), and subtracting 1 centres the range: 8388608 becomes 0.
        value = static_cast<float>(seed >> 40) / static_cast<float>(1ULL << 23) - 1.0f;
    }
    return values;
}

// Rounds the values to half precision on the way in. A reference that is to see the same input
// must round its copy as well, which the tests do with a cast to Float16.
MultiArray halfArray(MultiArray::Shape shape, const std::vector<float>& values) {
    std::vector<Float16> halves(values.begin(), values.end());
    return MultiArray::from<Float16>(std::move(shape), halves);
}

MultiArray scalar(std::int32_t value) { return MultiArray::from<std::int32_t>({1}, std::vector<std::int32_t>{value}); }

// Compares by flat index, so the expected values must be laid out in the order of the array, and
// the array must hold at least as many values as are expected.
double maxDifference(const MultiArray& actual, const std::vector<double>& expected) {
    double largest = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        largest = std::max(largest, std::abs(actual.valueAt(static_cast<std::int64_t>(i)) - expected[i]));
    }
    return largest;
}

// Arrays of different sizes give infinity, which fails each bound used here, so callers need no
// separate size check.
double maxDifference(const MultiArray& actual, const MultiArray& expected) {
    std::vector<double> values;
    for (std::int64_t i = 0; i < expected.count(); ++i) values.push_back(expected.valueAt(i));
    return actual.count() == expected.count() ? maxDifference(actual, values) : HUGE_VAL;
}

// The engine's way of driving the decoder: caches and masks kept between steps, each step's key and
// value written at its position.
class CachedDecoding {
public:
    CachedDecoding(const Model& decoder, MultiArray encoderOutput)
        : decoder_(decoder), encoderOutput_(std::move(encoderOutput)) {
        // Position 0 stays open for the first token and the later ones start masked. This relies
        // on a new array being filled with zeros, as do the empty caches.
        for (std::int64_t i = 1; i < cacheLength; ++i) padding_.setValueAt(i, -10000.0);
        update_.setValueAt(0, 1);
    }

    // Predicts one token at the current position, stores its key and value, then advances the
    // masks. Before the step at position 2, for example, the update mask is 1 at index 2 only, and
    // the padding is 0 at indexes 0 to 2 and -10000 from 3 on.
    FeatureMap step(std::int32_t token) {
        auto outputs = decoder_.predict({{"input_ids", scalar(token)},
                                         {"cache_length", scalar(static_cast<std::int32_t>(position_))},
                                         {"key_cache", keys_},
                                         {"value_cache", values_},
                                         {"kv_cache_update_mask", update_},
                                         {"encoder_output_embeds", encoderOutput_},
                                         {"decoder_key_padding_mask", padding_}});
        for (std::int64_t c = 0; c < cacheWidth; ++c) {
            // The update holds one value per channel, while the cache holds 224 positions for each
            // channel. Channel 3 at position 2 therefore lands at 3 * 224 + 2 = 674.
            keys_.setValueAt(c * cacheLength + position_, outputs.at("key_cache_updates").valueAt(c));
            values_.setValueAt(c * cacheLength + position_, outputs.at("value_cache_updates").valueAt(c));
        }
        // The old mark must be cleared before the position moves, or two slots would be marked for
        // update. The lines after it write the masks at the next position, so one decoding can
        // take at most 223 steps before that index leaves the 224 entries.
        update_.setValueAt(position_, 0);
        ++position_;
        update_.setValueAt(position_, 1);
        padding_.setValueAt(position_, 0.0);
        return outputs;
    }

    // Mutable on purpose: one test plants stale entries here before the first step, another reads
    // the caches after the last.
    MultiArray& keys() { return keys_; }
    MultiArray& values() { return values_; }

private:
    Model decoder_;
    MultiArray encoderOutput_;
    MultiArray keys_{{1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16};
    MultiArray values_{{1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16};
    MultiArray update_{{1, cacheLength}, MultiArrayDataType::int32};
    MultiArray padding_{{1, cacheLength}, MultiArrayDataType::float16};
    // Number of tokens already stored, which is also the slot of the next one and the cache_length
    // sent with it.
    std::int64_t position_ = 0;
};

TEST(WhisperModelTests, MelOfASineIsPeakedAtItsFrequency) {
    const TemporaryModelFolder folder;
    const auto mel = Model::load(folder.model("MelSpectrogram"));
    const auto filters = Whisper::melFilterBank(80);
    for (const double frequency : {240.0, 1000.0, 4000.0}) {
        SCOPED_TRACE(frequency);
        // Thirty seconds at 16 kHz. With 3000 output frames, that is 160 samples per frame.
        std::vector<float> samples(480000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / 16000.0));
        }
        const auto features = mel.predict({{"audio", MultiArray::from<float>({480000}, samples)}})
                                  .at("melspectrogram_features");
        ASSERT_EQ(features.shape(), (MultiArray::Shape{1, 80, 1, 3000}));
        // The frequency falls on FFT bin frequency / 40 Hz; its strongest filter is the expected peak.
        const auto fftBin = static_cast<std::size_t>(frequency / 40.0);
        std::int64_t expected = 0;
        for (std::int64_t m = 0; m < 80; ++m) {
            // The filter bank is stored filter by filter with 201 bins each. The tones fall
            // exactly on bins 6, 25 and 100, so the cast above drops no fraction. On a tie the
            // lower filter stays.
            if (filters[m * 201 + fftBin] > filters[expected * 201 + fftBin]) expected = m;
        }
        std::int64_t peak = 0;
        for (std::int64_t m = 0; m < 80; ++m) {
            if (features.value({0, m, 0, 1500}) > features.value({0, peak, 0, 1500})) peak = m;
        }
        EXPECT_EQ(peak, expected);
        // The tone is steady, so its level must not depend on the frame: one in the middle is
        // compared with one near the start.
        EXPECT_NEAR(features.value({0, peak, 0, 1500}), features.value({0, peak, 0, 10}), 1e-2);
    }
}

TEST(WhisperModelTests, MelOfSilenceIsTheFloor) {
    const TemporaryModelFolder folder;
    const auto features = Model::load(folder.model("MelSpectrogram"))
                              .predict({{"audio", MultiArray({480000}, MultiArrayDataType::float32)}})
                              .at("melspectrogram_features");
    // Whisper clamps the power at 1e-10 before taking the logarithm, which gives -10, and then
    // scales by (x + 4) / 4, so silence becomes -6 / 4 = -1.5. Half precision holds that value
    // exactly, hence the equality.
    for (const auto value : features.values<Float16>()) ASSERT_EQ(static_cast<float>(value), -1.5f);
}

TEST(WhisperModelTests, EncoderMatchesTheReference) {
    const TemporaryModelFolder folder;
    const auto melValues = noise(80 * 3000, 7);
    const auto output = Model::load(folder.model("AudioEncoder"))
                            .predict({{"melspectrogram_features", halfArray({1, 80, 1, 3000}, melValues)}})
                            .at("encoder_output_embeds");
    WhisperReference::Matrix mel(80, std::vector<double>(3000));
    // Rows are mel bins and columns are frames: flat index 3005 is bin 1, frame 5. The cast gives
    // the reference the same rounded input as the model.
    for (std::size_t i = 0; i < melValues.size(); ++i) mel[i / 3000][i % 3000] = static_cast<Float16>(melValues[i]);
    const auto expected = WhisperReference::encode(folder.model("AudioEncoder"), layout, mel);
    std::vector<double> channelsFirst(width * encoderPositions);
    for (std::int64_t t = 0; t < encoderPositions; ++t) {
        // The reference returns a row for each position, while the model stores the 1500 positions
        // of one channel together, so the result is transposed before the flat comparison.
        for (std::int64_t c = 0; c < width; ++c) channelsFirst[c * encoderPositions + t] = expected[t][c];
    }
    // Outputs are layer-normed (|x| up to ~4), where a half-precision step is at most 2^-8.
    EXPECT_LT(maxDifference(output, channelsFirst), 8e-3);
}

TEST(WhisperModelTests, CachedStepsMatchAFullSequencePass) {
    const TemporaryModelFolder folder;
    const auto encoderValues = noise(width * encoderPositions, 11);
    const auto decoder = Model::load(folder.model("TextDecoder"));
    // Noise stands in for the encoder's output, so that an encoder error cannot show up here as a
    // decoder error.
    CachedDecoding decoding(decoder, halfArray({1, width, 1, encoderPositions}, encoderValues));

    WhisperReference::Matrix encoderOutput(encoderPositions, std::vector<double>(width));
    for (std::int64_t c = 0; c < width; ++c) {
        for (std::int64_t t = 0; t < encoderPositions; ++t) {
            encoderOutput[t][c] = static_cast<Float16>(encoderValues[c * encoderPositions + t]);
        }
    }
    const std::vector<std::int64_t> tokens{50258, 50259, 50359, 50364, 440, 2068, 13, 50257};
    // One pass over all eight tokens serves every step below: under the causal mask, row p depends
    // only on tokens 0 to p, which is just what the cached decoder has seen by then. The two
    // alignment heads named here must be the ones the folder was written with.
    const auto reference = WhisperReference::decode(folder.model("TextDecoder"), layout, tokens, encoderOutput, {{1, 0}, {1, 1}});

    for (std::size_t position = 0; position < tokens.size(); ++position) {
        SCOPED_TRACE(position);
        const auto outputs = decoding.step(static_cast<std::int32_t>(tokens[position]));
        // Logits are about ±2 here: a half-precision step of 2^-10 to 2^-9 plus single-precision sums.
        EXPECT_LT(maxDifference(outputs.at("logits"), reference.logits[position]), 4e-3);
        std::vector<double> keys, values;
        for (int layer = 0; layer < 2; ++layer) {
            // Appending layer 0 and then layer 1 gives 2 * 64 = 128 values in the channel order of
            // the cache updates.
            keys.insert(keys.end(), reference.keys[layer][position].begin(), reference.keys[layer][position].end());
            values.insert(values.end(), reference.values[layer][position].begin(), reference.values[layer][position].end());
        }
        EXPECT_LT(maxDifference(outputs.at("key_cache_updates"), keys), 4e-3);
        EXPECT_LT(maxDifference(outputs.at("value_cache_updates"), values), 4e-3);
        // Attention weights are below 1, where half precision resolves 2^-11.
        EXPECT_LT(maxDifference(outputs.at("alignment_heads_weights"), reference.alignment[position]), 1e-3);
        // Each head's row, whose mean that is.
        const auto& byHead = outputs.at("alignment_heads_weights_by_head");
        // Stops the test on a wrong shape, because the loop below reads 2 * 1500 values by flat
        // index.
        ASSERT_EQ(byHead.shape(), (MultiArray::Shape{2, encoderPositions}));
        std::vector<double> mean(static_cast<std::size_t>(encoderPositions));
        for (std::int64_t t = 0; t < encoderPositions; ++t) {
            // The second head's row begins at flat index 1500.
            mean[static_cast<std::size_t>(t)] = (byHead.valueAt(t) + byHead.valueAt(encoderPositions + t)) / 2;
        }
        EXPECT_LT(maxDifference(outputs.at("alignment_heads_weights"), mean), 1e-3);
    }
}

// A folder written in int8 says so, holds half the bytes, and runs exactly as the half-precision
// folder rounded at load: the same rounded weights give the same outputs to the bit. Both stay near the
// half-precision outputs.
TEST(WhisperModelTests, Int8FolderRunsAsAHalfPrecisionFolderRoundedAtLoad) {
    TemporaryModelFolder::Options int8Options;
    int8Options.int8Weights = true;
    const TemporaryModelFolder int8Folder(int8Options);
    const TemporaryModelFolder halfFolder;
    for (const auto* model : {"AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
        EXPECT_TRUE(ModelFiles::ModelManifest::read(int8Folder.model(model) / "model.json").int8Weights) << model;
        EXPECT_FALSE(ModelFiles::ModelManifest::read(halfFolder.model(model) / "model.json").int8Weights) << model;
    }
    const auto decoderBytes = [](const TemporaryModelFolder& folder) {
        return static_cast<double>(std::filesystem::file_size(folder.model("TextDecoder") / "weights.safetensors"));
    };
    // One byte per weight instead of two would give a ratio near 0.5. The bound leaves room for
    // the file's header and for whatever is not stored in one byte.
    EXPECT_LT(decoderBytes(int8Folder), 0.6 * decoderBytes(halfFolder));

    ModelConfiguration roundedAtLoad;
    roundedAtLoad.weightPrecision = WeightPrecision::int8;
    const FeatureMap mel{{"melspectrogram_features", halfArray({1, 80, 1, 3000}, noise(80 * 3000, 7))}};
    const auto stored = Model::load(int8Folder.model("AudioEncoder")).predict(mel).at("encoder_output_embeds");
    const auto rounded =
        Model::load(halfFolder.model("AudioEncoder"), roundedAtLoad).predict(mel).at("encoder_output_embeds");
    const auto half = Model::load(halfFolder.model("AudioEncoder")).predict(mel).at("encoder_output_embeds");
    // Zero tolerance: rounding when the folder is written and rounding at load must produce the
    // same weights and then take the same path through the kernels.
    EXPECT_EQ(maxDifference(stored, rounded), 0.0);
    std::vector<double> halfValues(half.values<Float16>().begin(), half.values<Float16>().end());
    // Layer-normed outputs (|x| up to ~4) after two layers of int8 products.
    EXPECT_LT(maxDifference(stored, halfValues), 0.1);

    const auto encoderOutput = halfArray({1, width, 1, encoderPositions}, noise(width * encoderPositions, 11));
    // Each decoding keeps its own caches, filled from its own outputs. A difference in one step is
    // thus carried into the following ones, and the comparison covers more than single
    // predictions.
    CachedDecoding storedDecoding(Model::load(int8Folder.model("TextDecoder")), encoderOutput);
    CachedDecoding roundedDecoding(Model::load(halfFolder.model("TextDecoder"), roundedAtLoad), encoderOutput);
    CachedDecoding halfDecoding(Model::load(halfFolder.model("TextDecoder")), encoderOutput);
    for (const std::int32_t token : {50258, 50259, 50359, 50364, 440, 2068, 13}) {
        SCOPED_TRACE(token);
        const auto fromStored = storedDecoding.step(token).at("logits");
        const auto fromRounded = roundedDecoding.step(token).at("logits");
        const auto fromHalves = halfDecoding.step(token).at("logits");
        std::vector<double> expected;
        for (std::int64_t i = 0; i < fromHalves.count(); ++i) expected.push_back(fromHalves.valueAt(i));
        EXPECT_EQ(maxDifference(fromStored, fromRounded), 0.0);
        EXPECT_LT(maxDifference(fromStored, expected), 0.1);
    }
}

TEST(WhisperModelTests, MaskedCachePositionsAreIgnored) {
    const TemporaryModelFolder folder;
    const auto decoder = Model::load(folder.model("TextDecoder"));
    const auto encoderOutput = halfArray({1, width, 1, encoderPositions}, noise(width * encoderPositions, 3));
    // Both share one model and one encoder output, so the contents of the caches are the only
    // difference between them.
    CachedDecoding clean(decoder, encoderOutput);
    CachedDecoding dirty(decoder, encoderOutput);
    // Entries beyond the current position are stale in a reused cache; the masks must hide them.
    const auto garbage = noise(cacheWidth * cacheLength, 5);
    for (std::int64_t i = 0; i < cacheWidth * cacheLength; ++i) {
        // Values up to 50 in size are planted in every slot, the first included. Each step then
        // overwrites its own slot, so the later slots still hold garbage at the last comparison.
        dirty.keys().setValueAt(i, 50.0 * garbage[i]);
        dirty.values().setValueAt(i, 50.0 * garbage[i]);
    }
    for (const std::int32_t token : {50258, 50259, 50359}) {
        const auto expected = clean.step(token).at("logits");
        const auto actual = dirty.step(token).at("logits");
        // Compared bit by bit, since a masked position must get a weight of exactly zero; a merely
        // tiny weight could slip through a tolerance.
        ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.byteCount()), 0) << token;
    }
}

TEST(WhisperModelTests, ChangingTheEncoderOutputInPlaceIsNoticed) {
    const TemporaryModelFolder folder;
    const auto decoder = Model::load(folder.model("TextDecoder"));
    auto encoderOutput = halfArray({1, width, 1, encoderPositions}, noise(width * encoderPositions, 3));
    const auto before = CachedDecoding(decoder, encoderOutput).step(50258).at("logits");

    const auto replacement = noise(width * encoderPositions, 4);
    // Overwrites the existing buffer, so its address and shape stay the same. A decoder that
    // recognised its input by these alone would go on using results computed from the old
    // contents.
    std::copy(replacement.begin(), replacement.end(), encoderOutput.mutableDataPointer<Float16>());
    const auto after = CachedDecoding(decoder, encoderOutput).step(50258).at("logits");
    // A newly loaded model and a cloned array have nothing earlier to reuse, so this is the answer
    // expected after the change.
    const auto fresh = CachedDecoding(Model::load(folder.model("TextDecoder")), encoderOutput.clone()).step(50258).at("logits");
    // Shows that the new contents affect the logits at all; without it, the equality below would
    // say little about the change being noticed.
    EXPECT_NE(std::memcmp(before.data(), after.data(), before.byteCount()), 0);
    EXPECT_EQ(std::memcmp(fresh.data(), after.data(), fresh.byteCount()), 0);
}

// The prefill takes silence's cross-attention as the value bias itself, where the decoder averages 1500
// equal values in single precision: the caches agree to within a half-precision rounding or two.
TEST(WhisperModelTests, PrefillMatchesForcingThePromptWithoutAudio) {
    struct Case {
        const char* tokenizer;
        std::int32_t task;
        std::int32_t language;
        // The tokens whose cache entries the prefill must reproduce. In the multilingual cases,
        // the second is the language and the third depends on the task; the English-only prompt is
        // a single token and contains neither.
        std::vector<std::int32_t> prompt;
    };
    const Case cases[] = {
        {"whisper-multilingual-tokenizer", 0, 50259, {50258, 50259, 50359}},
        {"whisper-multilingual-tokenizer", 1, 50262, {50258, 50262, 50358}},
        {"whisper-en-tokenizer", 0, 50258, {50257}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.tokenizer);
        TemporaryModelFolder::Options options;
        options.tokenizer = testCase.tokenizer;
        const TemporaryModelFolder folder(options);
        const auto prefill = Model::load(folder.model("TextDecoderContextPrefill"))
                                 .predict({{"task", scalar(testCase.task)}, {"language", scalar(testCase.language)}});
        const auto& keys = prefill.at("key_cache_prefill");
        const auto length = static_cast<std::int64_t>(testCase.prompt.size());
        // The prefill's last axis is as long as the prompt, 3 or 1 here, not the full 224.
        ASSERT_EQ(keys.shape(), (MultiArray::Shape{1, cacheWidth, 1, length}));

        CachedDecoding forced(Model::load(folder.model("TextDecoder")),
                              MultiArray({1, width, 1, encoderPositions}, MultiArrayDataType::float16));
        for (const auto token : testCase.prompt) forced.step(token);
        const auto near = [](double actual, double expected) {
            // The relative part, 2^-9, is two to four half-precision steps: near 1.0 it allows
            // 0.00195, where one step is about 0.00098. The absolute part keeps values near zero
            // from needing an exact match.
            return std::abs(actual - expected) <= 1e-6 + std::abs(expected) * std::ldexp(1.0, -9);
        };
        for (std::int64_t c = 0; c < cacheWidth; ++c) {
            for (std::int64_t p = 0; p < length; ++p) {
                // Indexed by coordinates because the last axes differ: channel 1, position 0 is
                // flat index 3 in a prefill of three tokens but 224 in the cache.
                ASSERT_PRED2(near, keys.value({0, c, 0, p}), forced.keys().value({0, c, 0, p})) << c << " " << p;
                ASSERT_PRED2(near, prefill.at("value_cache_prefill").value({0, c, 0, p}),
                             forced.values().value({0, c, 0, p}))
                    << c << " " << p;
            }
        }
    }
}

// Mappings of the file in this process, found by its inode whichever of its names mapped it.
int mappingsOf(const std::filesystem::path& file) {
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + file.string());
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device;
        ino_t inode = 0;
        fields >> range >> permissions >> offset >> device >> inode;
        // The kernel may list one mapping as several ranges, for instance where protections
        // differ. Counting only the range at file offset 0 counts a mapping of the whole file
        // once.
        if (inode == status.st_ino && offset == "00000000") ++count;
    }
    return count;
}

TEST(WhisperModelTests, PrefillRunsOnTheDecodersMappingOfTheWeights) {
    const TemporaryModelFolder folder;
    const auto weights = folder.model("TextDecoder") / "weights.safetensors";
    // True only if both names lead to the same file. Separate copies have different inodes and
    // could not share a mapping, so there would be nothing to check.
    if (!std::filesystem::equivalent(weights, folder.model("TextDecoderContextPrefill") / "weights.safetensors")) {
        GTEST_SKIP() << "the writer copied the weights: this file system has no hard links";
    }
    {
        const auto decoder = Model::load(folder.model("TextDecoder"));
        const auto prefill = Model::load(folder.model("TextDecoderContextPrefill"));
        // Both models are alive here, and the scope ends their lives before the next count.
        EXPECT_EQ(mappingsOf(weights), 1);
    }
    EXPECT_EQ(mappingsOf(weights), 0) << "unmapped with the last model that used it";
    const auto prefill = Model::load(folder.model("TextDecoderContextPrefill"));
    // The prefill alone must map the file again through its own name, after the earlier mapping
    // has gone.
    EXPECT_EQ(mappingsOf(weights), 1);
}

TEST(WhisperModelTests, OutOfRangeTokensArePredictionErrors) {
    const TemporaryModelFolder folder;
    const auto decoder = Model::load(folder.model("TextDecoder"));
    const auto prefill = Model::load(folder.model("TextDecoderContextPrefill"));
    // The multilingual vocabulary has 51865 entries, so the last valid token is 51864 and this is
    // the first one past it.
    FeatureMap step{{"input_ids", scalar(51865)},
                    {"cache_length", scalar(0)},
                    {"key_cache", MultiArray({1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16)},
                    {"value_cache", MultiArray({1, cacheWidth, 1, cacheLength}, MultiArrayDataType::float16)},
                    {"kv_cache_update_mask", MultiArray({1, cacheLength}, MultiArrayDataType::int32)},
                    {"encoder_output_embeds", MultiArray({1, width, 1, encoderPositions}, MultiArrayDataType::float16)},
                    {"decoder_key_padding_mask", MultiArray({1, cacheLength}, MultiArrayDataType::float16)}};
    EXPECT_THROW(decoder.predict(step), PredictionError);
    step["input_ids"] = scalar(-1);
    EXPECT_THROW(decoder.predict(step), PredictionError);
    // Back to a valid token, so that the position is the only input out of range: slot 223 is the
    // last, and 224 is one past it.
    step["input_ids"] = scalar(0);
    step["cache_length"] = scalar(224);
    EXPECT_THROW(decoder.predict(step), PredictionError);
    // Tasks are 0 and 1. The language is valid here and the task is valid in the next call, so
    // each call tests one bound.
    EXPECT_THROW(prefill.predict({{"task", scalar(2)}, {"language", scalar(50259)}}), PredictionError);
    EXPECT_THROW(prefill.predict({{"task", scalar(0)}, {"language", scalar(60000)}}), PredictionError);
}

TEST(WhisperModelTests, DecoderWithoutAlignmentHeadsHasNoAlignmentOutput) {
    TemporaryModelFolder::Options options;
    // Makes the folder carry an explicitly empty list of heads, which is different from leaving
    // the choice to the writer's default.
    options.alignmentHeads = false;
    const TemporaryModelFolder folder(options);
    const auto decoder = Model::load(folder.model("TextDecoder"));
    EXPECT_FALSE(decoder.description().outputDescriptionsByName.contains("alignment_heads_weights"));
    CachedDecoding decoding(decoder, MultiArray({1, width, 1, encoderPositions}, MultiArrayDataType::float16));
    // The description and the prediction must agree: a caller that looks up the output by its
    // declared name must not find it in only one of them.
    EXPECT_FALSE(decoding.step(50258).contains("alignment_heads_weights"));
}

}  // namespace
}  // namespace Platform::ML
