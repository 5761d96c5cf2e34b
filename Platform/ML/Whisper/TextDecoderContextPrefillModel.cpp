/*
 * Fills a key/value cache for the prompt's tokens by running the decoder over them one position at
 * a time. The constructor takes the shared weights and derives the silent cross-attention cache
 * from them. In `predict` the result arrays serve both as the cache a step reads and as the place
 * its updates go, so each step attends to what earlier ones wrote and the positions must run in
 * order.
 */
#include "Platform/ML/Whisper/TextDecoderContextPrefillModel.hpp"

#include <vector>

#include "Platform/ML/ModelError.hpp"

namespace Platform::ML::Whisper {

// `weights_` refers into what `shared_` owns and `silent_` is computed from `weights_`, so the
// members must stay declared in this order.
TextDecoderContextPrefillModel::TextDecoderContextPrefillModel(const std::filesystem::path& weightsFile,
                                                               const WhisperGeometry& geometry,
                                                               const WhisperPromptTokens& prompt,
                                                               WeightPrecision weightPrecision)
    : shared_(SharedDecoderWeights::load(weightsFile, geometry, weightPrecision)),
      weights_(shared_->weights()),
      prompt_(prompt),
      silent_(makeSilentCrossAttentionCache(weights_)) {}

FeatureMap TextDecoderContextPrefillModel::predict(const FeatureMap& inputs) const {
    const auto& geometry = weights_.geometry;
    // Both features are read whatever the model, so one that is not multilingual needs "language"
    // too, though its value then goes unused.
    const auto task = inputs.at("task").dataPointer<std::int32_t>()[0];
    const auto language = inputs.at("language").dataPointer<std::int32_t>()[0];
    if (task != 0 && task != 1) {
        throw PredictionError("Input feature \"task\" is " + std::to_string(task) + "; 0 transcribes, 1 translates");
    }
    if (prompt_.multilingual && (language < 0 || language >= geometry.vocabSize)) {
        throw PredictionError("Input feature \"language\" is " + std::to_string(language) + ", not a token");
    }
    std::vector<std::int64_t> tokens{prompt_.startOfTranscript};
    if (prompt_.multilingual) tokens.insert(tokens.end(), {language, task == 1 ? prompt_.translate : prompt_.transcribe});
    const auto length = static_cast<std::int64_t>(tokens.size());

    MultiArray keys({1, geometry.cacheWidth(), 1, length}, MultiArrayDataType::float16);
    MultiArray values({1, geometry.cacheWidth(), 1, length}, MultiArrayDataType::float16);
    auto* keyData = keys.mutableDataPointer<Float16>();
    auto* valueData = values.mutableDataPointer<Float16>();
    // At position 1 of 3 the update mask is 0, 1, 0 and the padding 0, 0, −10000: the padding
    // opens for good as positions are reached, while the update mark moves along.
    std::vector<std::int32_t> update(length, 0);
    std::vector<Float16> padding(length, static_cast<Float16>(-10000.0f));
    DecoderWorkspace workspace(geometry);
    for (std::int64_t position = 0; position < length; ++position) {
        update.assign(length, 0);
        update[position] = 1;
        padding[position] = static_cast<Float16>(0.0f);
        // Channel c of position p lies at c · length + p, which the offset `position` and an
        // update stride of `length` reproduce: with length 3, channel 2 of position 1 goes to 1 +
        // 2 · 3 = 7.
        const DecoderSequence sequence{.token = tokens[position],
                                       .keyCache = keyData,
                                       .valueCache = valueData,
                                       .keyUpdates = keyData + position,
                                       .valueUpdates = valueData + position};
        DecoderStepInputs step;
        step.sequences = std::span(&sequence, 1);
        step.position = position;
        step.cacheStride = length;
        step.updateStride = length;
        step.masks = {update.data(), padding.data(), position + 1};
        step.cross = &silent_;
        // Both pointers stay null, as only the cache entries are wanted; hence also the empty
        // alignment heads.
        const DecoderStepOutputs outputs;
        decodeStep(weights_, {}, step, outputs, workspace);
    }
    return {{"key_cache_prefill", std::move(keys)}, {"value_cache_prefill", std::move(values)}};
}

}  // namespace Platform::ML::Whisper
