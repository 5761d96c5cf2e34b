/*
 * Runs a decoder session and the plain model interface over the same tokens and compares their
 * outputs as half-precision bits. The reference side is FeatureDecoding, which feeds one sequence
 * token by token through Model::predict and carries the caches and masks itself; the session side
 * decodes one or more rows per step. Both read the same pseudo-random encoder output, and the
 * session takes it as a cross attention computed once and passed to each step. Positions must be
 * stepped in order, because each prediction depends on what the earlier ones left in the cache.
 * The remaining tests cover forks, probes, caches owned by the caller and arguments that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Support/TemporaryModelFolder.hpp"
#include "Platform/ML/Whisper/DecoderSession.hpp"
#include "Platform/ML/Whisper/TextDecoderModel.hpp"

namespace Platform::ML::Whisper {
namespace {

using Testing::TemporaryModelFolder;

constexpr std::int64_t width = 64;  // the test-64 geometry: 2 layers, 2 heads
constexpr std::int64_t featureCacheLength = 224;
constexpr std::int64_t encoderPositions = 1500;

// A linear congruential generator, so the same seed gives the same array on each run. The top 24
// bits of the state fit a float exactly; divided by 2^23 they lie in [0, 2), and subtracting 1
// centres them on zero. A state whose top bits are 2^23 gives 0, and the largest, 1 - 2^-23,
// rounds to 1 as a half.
MultiArray encoderOutput(std::uint64_t seed) {
    MultiArray array({1, width, 1, encoderPositions}, MultiArrayDataType::float16);
    auto values = array.mutableValues<Float16>();
    for (auto& value : values) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        value = static_cast<Float16>(static_cast<float>(seed >> 40) / static_cast<float>(1ULL << 23) - 1.0f);
    }
    return array;
}

MultiArray scalar(std::int32_t value) { return MultiArray::from<std::int32_t>({1}, std::vector<std::int32_t>{value}); }

// The model interface's way of decoding one sequence: caches and masks of its own, the step's key and
// value copied in at its position.
class FeatureDecoding {
public:
    // All positions start masked with -10000; step() opens them one at a time, so the slots not
    // yet filled stay out of the attention.
    FeatureDecoding(const Model& decoder, MultiArray encoded) : decoder_(decoder), encoded_(std::move(encoded)) {
        for (std::int64_t i = 0; i < featureCacheLength; ++i) padding_.setValueAt(i, -10000.0);
    }

    FeatureMap step(std::int32_t token) {
        // Both masks must be set before the prediction: the update mask is one-hot at the current
        // position, while the padding mask keeps zeros for this and the earlier positions.
        update_.setValueAt(position_, 1);
        padding_.setValueAt(position_, 0.0);
        auto outputs = decoder_.predict({{"input_ids", scalar(token)},
                                         {"cache_length", scalar(static_cast<std::int32_t>(position_))},
                                         {"key_cache", keys_},
                                         {"value_cache", values_},
                                         {"kv_cache_update_mask", update_},
                                         {"encoder_output_embeds", encoded_},
                                         {"decoder_key_padding_mask", padding_}});
        // The outputs hold one value per channel, and the caches hold featureCacheLength positions
        // per channel. Channel 3 at position 2 therefore goes to 3 * 224 + 2 = 674. The 2 * width
        // channels are the two layers of 64.
        for (std::int64_t c = 0; c < 2 * width; ++c) {
            keys_.setValueAt(c * featureCacheLength + position_, outputs.at("key_cache_updates").valueAt(c));
            values_.setValueAt(c * featureCacheLength + position_, outputs.at("value_cache_updates").valueAt(c));
        }
        // Cleared so that the next step again marks a single position. The padding entry stays
        // open, since later tokens attend to this one.
        update_.setValueAt(position_, 0);
        ++position_;
        return outputs;
    }

private:
    Model decoder_;
    MultiArray encoded_;
    MultiArray keys_{{1, 2 * width, 1, featureCacheLength}, MultiArrayDataType::float16};
    MultiArray values_{{1, 2 * width, 1, featureCacheLength}, MultiArrayDataType::float16};
    MultiArray update_{{1, featureCacheLength}, MultiArrayDataType::int32};
    MultiArray padding_{{1, featureCacheLength}, MultiArrayDataType::float16};
    std::int64_t position_ = 0;
};

std::vector<Float16> narrowed(std::span<const float> values) {
    std::vector<Float16> halves(values.size());
    Primitives::narrow(values.data(), halves.data(), static_cast<std::int64_t>(values.size()));
    return halves;
}

// The comparison is of bytes, so even zeros of opposite sign differ. The count is asserted first
// because memcmp reads as many bytes as expected holds; expected must itself be a float16 array. A
// failed assertion leaves only this helper, and the calling test goes on.
void expectSameHalves(std::span<const float> actual, const MultiArray& expected, const char* what) {
    const auto halves = narrowed(actual);
    ASSERT_EQ(static_cast<std::int64_t>(halves.size()), expected.count()) << what;
    EXPECT_EQ(std::memcmp(halves.data(), expected.data(), expected.byteCount()), 0) << what;
}

// Members are initialised in the order declared: the folder must exist before the model is loaded
// from it, and the model before its decoder is asked for. Destruction runs the other way, so the
// folder goes last.
class DecoderSessionTests : public ::testing::Test {
protected:
    TemporaryModelFolder folder;
    Model model = Model::load(folder.model("TextDecoder"));
    std::shared_ptr<const TextDecoderModel> decoder = model.whisperTextDecoder();
    MultiArray encoded = encoderOutput(7);
};

TEST_F(DecoderSessionTests, OnlyTheBuiltInDecoderOffersSessions) {
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(Model::load(folder.model("AudioEncoder")).whisperTextDecoder(), nullptr);
    EXPECT_EQ(DecoderSession(decoder).capacity(), decoder->geometry().maxTargetPositions);
}

// Decodes three sequences as rows of one session and each one alone, and compares after each
// position. The sequences share their first token and then part, so a row that read another's
// cache would show from the second step on.
void expectRowsDecodeAsEachSequenceAlone(const Model& model, const MultiArray& encoded) {
    const auto decoder = model.whisperTextDecoder();
    const std::vector<std::vector<std::int64_t>> tokens{{50258, 440, 13}, {50258, 2068, 2068}, {50258, 50364, 440}};
    DecoderSession session(decoder);
    // A session starts with one row; naming row 0 three times at length 0 makes three rows before
    // anything is cached.
    session.reorder(std::vector<std::int64_t>{0, 0, 0}, 0);
    std::vector<FeatureDecoding> alone;
    for (std::size_t r = 0; r < tokens.size(); ++r) alone.emplace_back(model, encoded);
    const auto cross = decoder->crossAttention(encoded);
    const auto vocabulary = decoder->geometry().vocabSize;
    for (std::int64_t position = 0; position < 3; ++position) {
        const std::vector<std::int64_t> step{tokens[0][position], tokens[1][position], tokens[2][position]};
        const auto output = session.step(step, position, *cross, StepRequest::logitsAndAlignment);
        for (std::size_t r = 0; r < tokens.size(); ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r << " at " << position);
            const auto expected = alone[r].step(static_cast<std::int32_t>(step[r]));
            // Outputs are laid end to end by row. By head there are two stretches of 1500 weights
            // to a row, so row 2 begins at 2 * 2 * 1500 = 6000.
            expectSameHalves(output.logits.subspan(r * vocabulary, vocabulary), expected.at("logits"), "logits");
            expectSameHalves(output.alignment.subspan(r * encoderPositions, encoderPositions),
                             expected.at("alignment_heads_weights"), "alignment");
            expectSameHalves(output.headAlignment.subspan(r * 2 * encoderPositions, 2 * encoderPositions),
                             expected.at("alignment_heads_weights_by_head"), "alignment by head");
        }
    }
}

// Each row decodes what the model interface decodes for its sequence alone, the logits in single
// precision where the interface rounds them to half. int8 products round each row of activations with
// its own scale, so rows change nothing there either.
TEST_F(DecoderSessionTests, RowsDecodeAsTheModelInterfaceDecodesEachSequence) {
    for (const auto weights : {WeightPrecision::asStored, WeightPrecision::int8}) {
        SCOPED_TRACE(weights == WeightPrecision::int8 ? "int8 weights" : "half-precision weights");
        ModelConfiguration configuration;
        configuration.weightPrecision = weights;
        // The session and its reference come from the same loaded model, so what is compared is
        // the way of decoding and not the weight precision.
        expectRowsDecodeAsEachSequenceAlone(Model::load(folder.model("TextDecoder"), configuration), encoded);
    }
}

// Forking a row and reordering rows carry each sequence's cache, whatever slot it ends in.
TEST_F(DecoderSessionTests, ForkedAndReorderedRowsContinueTheirParents) {
    const auto cross = decoder->crossAttention(encoded);
    const auto vocabulary = decoder->geometry().vocabSize;
    DecoderSession session(decoder);
    session.step(std::vector<std::int64_t>{50258}, 0, *cross);
    // The second argument is the number of positions already cached, here one, which both children
    // inherit.
    session.reorder(std::vector<std::int64_t>{0, 0}, 1);
    session.step(std::vector<std::int64_t>{440, 2068}, 1, *cross);
    // Row 1 (… 2068) twice, row 0 (… 440) once, in that order.
    session.reorder(std::vector<std::int64_t>{1, 0, 1}, 2);
    const auto output = session.step(std::vector<std::int64_t>{13, 13, 50257}, 2, *cross);

    // The sequences follow from the reorders: new rows 0 and 2 descend from the row that took
    // 2068, new row 1 from the one that took 440. Rows 0 and 2 then take different tokens, which
    // shows that two children of one parent do not write over each other.
    const std::vector<std::vector<std::int32_t>> expected{{50258, 2068, 13}, {50258, 440, 13}, {50258, 2068, 50257}};
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        FeatureDecoding alone(model, encoded);
        FeatureMap last;
        for (const auto token : expected[r]) last = alone.step(token);
        expectSameHalves(output.logits.subspan(r * vocabulary, vocabulary), last.at("logits"), "logits");
    }
}

// A probe predicts a position without committing it: the step there afterwards is what it would be.
TEST_F(DecoderSessionTests, AProbeLeavesTheCacheAsItWas) {
    const auto cross = decoder->crossAttention(encoded);
    DecoderSession probed(decoder);
    DecoderSession plain(decoder);
    for (auto* session : {&probed, &plain}) session->step(std::vector<std::int64_t>{50258}, 0, *cross);
    const auto probe = probed.probe(50259, 1, *cross);
    // Copied out at once, so the comparison below does not depend on what the next step does to
    // the storage behind the view.
    const std::vector<float> probeLogits(probe.logits.begin(), probe.logits.end());
    const auto stepped = probed.step(std::vector<std::int64_t>{440}, 1, *cross);
    const std::vector<float> afterProbe(stepped.logits.begin(), stepped.logits.end());
    const auto reference = plain.step(std::vector<std::int64_t>{440}, 1, *cross);
    EXPECT_EQ(afterProbe, std::vector<float>(reference.logits.begin(), reference.logits.end()));
    // The probe used another token than the step, so equal logits would mean that one of the two
    // had ignored its token.
    EXPECT_NE(probeLogits, afterProbe);
}

// Row 0 may be a cache the caller keeps (the decoding inputs' own); a step writes into it.
TEST_F(DecoderSessionTests, RowZeroCanBeTheCallersCache) {
    const auto length = decoder->geometry().maxTargetPositions;
    MultiArray keys({1, 2 * width, 1, length}, MultiArrayDataType::float16);
    MultiArray values({1, 2 * width, 1, length}, MultiArrayDataType::float16);
    DecoderSession session(decoder, keys, values);
    session.step(std::vector<std::int64_t>{50258}, 0, decoder->silentCrossAttention(), StepRequest::cacheOnly);
    EXPECT_TRUE(session.keys(0).sharesStorageWith(keys));
    // Element 0 is channel 0 at position 0, the position just stepped, so a nonzero value there
    // shows that the step wrote into the caller's array.
    EXPECT_NE(keys.valueAt(0), 0.0);
    EXPECT_NE(values.valueAt(0), 0.0);
}

TEST_F(DecoderSessionTests, OutOfRangeStepsAreRefused) {
    const auto cross = decoder->crossAttention(encoded);
    DecoderSession session(decoder);
    const auto capacity = session.capacity();
    // Valid positions run from 0 to capacity - 1, so capacity itself is the first one refused.
    EXPECT_THROW(session.step(std::vector<std::int64_t>{50258}, capacity, *cross), std::out_of_range);
    EXPECT_THROW(session.step(std::vector<std::int64_t>{50258}, -1, *cross), std::out_of_range);
    EXPECT_THROW(session.step(std::vector<std::int64_t>{60000}, 0, *cross), std::out_of_range);
    // The session still has its single row, so two tokens are one too many; for the same reason
    // the reorder below names a parent, row 1, that does not exist.
    EXPECT_THROW(session.step(std::vector<std::int64_t>{1, 2}, 0, *cross), std::out_of_range);
    EXPECT_THROW(session.reorder(std::vector<std::int64_t>{1}, 0), std::out_of_range);
    // Caches of 3 channels do not fit the 2 * 64 = 128 of this geometry. A wrong shape is reported
    // as an invalid argument, unlike the range errors above.
    EXPECT_THROW(DecoderSession(decoder, MultiArray({1, 3, 1, 8}, MultiArrayDataType::float16),
                                MultiArray({1, 3, 1, 8}, MultiArrayDataType::float16)),
                 std::invalid_argument);
}

}  // namespace
}  // namespace Platform::ML::Whisper
