#include "Platform/ML/Whisper/TextDecoderModel.hpp"

#include <algorithm>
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

// Whether two inputs can be one step's sequences: one position, one pair of masks and one encoder output.
bool sharesStep(const FeatureMap& first, const FeatureMap& other) {
    const auto same = [&](std::string_view name) { return first.find(name)->second.sharesStorageWith(other.find(name)->second); };
    const auto position = [](const FeatureMap& inputs) { return inputs.find("cache_length")->second.dataPointer<std::int32_t>()[0]; };
    return position(first) == position(other) && same("kv_cache_update_mask") && same("decoder_key_padding_mask") &&
           same("encoder_output_embeds");
}

}  // namespace

TextDecoderModel::TextDecoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                   AlignmentHeads alignmentHeads, ProductPrecision precision,
                                   WeightPrecision weightPrecision)
    : shared_(SharedDecoderWeights::load(weightsFile, geometry, weightPrecision)),
      weights_(shared_->weights()),
      alignmentHeads_(std::move(alignmentHeads)),
      silent_(makeSilentCrossAttentionCache(weights_)),
      identity_(nextModelIdentity.fetch_add(1, std::memory_order_relaxed)) {
    if (precision == ProductPrecision::bfloat16 && Primitives::bfloat16ProductsAvailable()) bfloat16Cross_.emplace(weights_);
}

std::shared_ptr<const CrossAttentionCache> TextDecoderModel::crossAttention(const MultiArray& encoderOutput) const {
    return encoderOutput.derived<CrossAttentionCache>(
        identity_, [&] { return makeCrossAttentionCache(weights_, encoderOutput.dataPointer<Float16>(),
                                                  bfloat16Cross_ ? &*bfloat16Cross_ : nullptr);
        });
}

void TextDecoderModel::decode(const DecoderStepInputs& inputs, const DecoderStepOutputs& outputs,
                              DecoderWorkspace& workspace) const {
    decodeStep(weights_, alignmentHeads_, inputs, outputs, workspace);
}

FeatureMap TextDecoderModel::predict(const FeatureMap& inputs) const {
    return std::move(predictStep(std::span(&inputs, 1)).front());
}

std::vector<FeatureMap> TextDecoderModel::predict(std::span<const FeatureMap> batch) const {
    if (batch.empty()) return {};
    if (std::all_of(batch.begin() + 1, batch.end(), [&](const FeatureMap& inputs) { return sharesStep(batch.front(), inputs); })) {
        return predictStep(batch);
    }
    std::vector<FeatureMap> results;
    results.reserve(batch.size());
    for (const auto& inputs : batch) results.push_back(predict(inputs));
    return results;
}

std::vector<FeatureMap> TextDecoderModel::predictStep(std::span<const FeatureMap> batch) const {
    const auto& geometry = weights_.geometry;
    const auto& first = batch.front();
    const auto& update = first.at("kv_cache_update_mask");
    const auto& padding = first.at("decoder_key_padding_mask");
    const auto cross = crossAttention(first.at("encoder_output_embeds"));
    const auto rows = static_cast<std::int64_t>(batch.size());

    using Contents = MultiArray::Contents;
    std::vector<FeatureMap> results(batch.size());
    std::vector<DecoderSequence> sequences(batch.size());
    for (std::size_t r = 0; r < batch.size(); ++r) {
        MultiArray keys({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
        MultiArray values({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
        sequences[r] = {.token = scalar(batch[r], "input_ids", geometry.vocabSize, "the vocabulary"),
                        .keyCache = batch[r].at("key_cache").dataPointer<Float16>(),
                        .valueCache = batch[r].at("value_cache").dataPointer<Float16>(),
                        .keyUpdates = keys.mutableDataPointer<Float16>(),
                        .valueUpdates = values.mutableDataPointer<Float16>()};
        results[r].emplace("key_cache_updates", std::move(keys));
        results[r].emplace("value_cache_updates", std::move(values));
    }

    DecoderStepInputs step;
    step.sequences = sequences;
    step.position = scalar(first, "cache_length", decoderCacheLength, "the cache");
    step.cacheStride = decoderCacheLength;
    step.masks = {update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(),
                  activeLength(update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(), decoderCacheLength)};
    step.cross = cross.get();

    const auto headCount = static_cast<std::int64_t>(alignmentHeads_.size());
    const auto workspace =
        workspaces_.take([&] { return std::make_unique<DecoderWorkspace>(geometry, rows, headCount); });
    workspace->reserve(rows);
    DecoderStepOutputs outputs;
    outputs.logits = workspace->logits.data();
    outputs.alignment = alignmentHeads_.empty() ? nullptr : workspace->alignment.data();
    outputs.headAlignment = alignmentHeads_.empty() ? nullptr : workspace->headAlignment.data();
    decodeStep(weights_, alignmentHeads_, step, outputs, *workspace);

    for (std::int64_t r = 0; r < rows; ++r) {
        MultiArray logits({1, 1, geometry.vocabSize}, MultiArrayDataType::float16, Contents::uninitialised);
        Primitives::narrow(workspace->logits.data() + r * geometry.vocabSize, logits.mutableDataPointer<Float16>(),
                           geometry.vocabSize);
        results[r].emplace("logits", std::move(logits));
        if (outputs.alignment) {
            MultiArray alignment({1, geometry.maxSourcePositions}, MultiArrayDataType::float16, Contents::uninitialised);
            Primitives::narrow(outputs.alignment + r * geometry.maxSourcePositions,
                               alignment.mutableDataPointer<Float16>(), geometry.maxSourcePositions);
            results[r].emplace("alignment_heads_weights", std::move(alignment));
        }
        if (outputs.headAlignment) {
            const auto width = headCount * geometry.maxSourcePositions;
            MultiArray byHead({headCount, geometry.maxSourcePositions}, MultiArrayDataType::float16, Contents::uninitialised);
            Primitives::narrow(outputs.headAlignment + r * width, byHead.mutableDataPointer<Float16>(), width);
            results[r].emplace("alignment_heads_weights_by_head", std::move(byHead));
        }
    }
    return results;
}

}  // namespace Platform::ML::Whisper
