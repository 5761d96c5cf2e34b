#include "Platform/ML/Whisper/TextDecoderModel.hpp"

#include <atomic>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"

namespace Platform::ML::Whisper {

namespace {

std::atomic<std::uint64_t> nextModelIdentity{1};

// Positions whose padding is at most this take no part: e^(−10000) is 0 in single precision.
constexpr float maskedPadding = -1000.0f;

std::int64_t scalar(const FeatureMap& inputs, std::string_view name, std::int64_t limit, const char* what) {
    const auto value = inputs.find(name)->second.dataPointer<std::int32_t>()[0];
    if (value < 0 || value >= limit) {
        throw PredictionError("Input feature \"" + std::string(name) + "\" is " + std::to_string(value) + ", outside " +
                              what + " [0, " + std::to_string(limit) + ")");
    }
    return value;
}

// Positions past the last open or updated one contribute exactly nothing; stop there. With none open
// at all, every position keeps its (equal) share, as the full softmax would give it.
std::int64_t activeLength(const std::int32_t* update, const Float16* padding, std::int64_t length) {
    for (auto i = length; i > 0; --i) {
        if (update[i - 1] == 1 || static_cast<float>(padding[i - 1]) > maskedPadding) return i;
    }
    return length;
}

}  // namespace

TextDecoderModel::TextDecoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                   AlignmentHeads alignmentHeads, ProductPrecision precision)
    : shared_(SharedDecoderWeights::load(weightsFile, geometry)),
      weights_(shared_->weights()),
      alignmentHeads_(std::move(alignmentHeads)),
      identity_(nextModelIdentity.fetch_add(1, std::memory_order_relaxed)) {
    if (precision == ProductPrecision::bfloat16 && Primitives::bfloat16ProductsAvailable()) bfloat16Cross_.emplace(weights_);
}

std::shared_ptr<const CrossAttentionCache> TextDecoderModel::crossAttention(const MultiArray& encoderOutput) const {
    return encoderOutput.derived<CrossAttentionCache>(
        identity_, [&] { return makeCrossAttentionCache(weights_, encoderOutput.dataPointer<Float16>(),
                                                  bfloat16Cross_ ? &*bfloat16Cross_ : nullptr);
        });
}

FeatureMap TextDecoderModel::predict(const FeatureMap& inputs) const {
    const auto& geometry = weights_.geometry;
    const auto& update = inputs.at("kv_cache_update_mask");
    const auto& padding = inputs.at("decoder_key_padding_mask");
    const auto cross = crossAttention(inputs.at("encoder_output_embeds"));

    DecoderStepInputs step;
    step.token = scalar(inputs, "input_ids", geometry.vocabSize, "the vocabulary");
    step.position = scalar(inputs, "cache_length", decoderCacheLength, "the cache");
    step.keyCache = inputs.at("key_cache").dataPointer<Float16>();
    step.valueCache = inputs.at("value_cache").dataPointer<Float16>();
    step.cacheStride = decoderCacheLength;
    step.masks = {update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(),
                  activeLength(update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(), decoderCacheLength)};
    step.cross = cross.get();

    using Contents = MultiArray::Contents;
    MultiArray logits({1, 1, geometry.vocabSize}, MultiArrayDataType::float16, Contents::uninitialised);
    MultiArray keys({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
    MultiArray values({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
    std::optional<MultiArray> alignment;
    if (!alignmentHeads_.empty()) {
        alignment.emplace(MultiArray::Shape{1, geometry.maxSourcePositions}, MultiArrayDataType::float16,
                          Contents::uninitialised);
    }

    const auto workspace = workspaces_.take([&] { return std::make_unique<DecoderWorkspace>(geometry); });
    DecoderStepOutputs outputs;
    outputs.logits = workspace->logits.data();
    outputs.keyUpdates = keys.mutableDataPointer<Float16>();
    outputs.valueUpdates = values.mutableDataPointer<Float16>();
    outputs.alignment = alignment ? workspace->alignment.data() : nullptr;
    decodeStep(weights_, alignmentHeads_, step, outputs, *workspace);
    Primitives::narrow(workspace->logits.data(), logits.mutableDataPointer<Float16>(), geometry.vocabSize);
    if (alignment) {
        Primitives::narrow(workspace->alignment.data(), alignment->mutableDataPointer<Float16>(),
                           geometry.maxSourcePositions);
    }

    FeatureMap result{{"logits", std::move(logits)}, {"key_cache_updates", std::move(keys)},
                      {"value_cache_updates", std::move(values)}};
    if (alignment) result.emplace("alignment_heads_weights", std::move(*alignment));
    return result;
}

}  // namespace Platform::ML::Whisper
