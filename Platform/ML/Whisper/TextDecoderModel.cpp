/*
 * Runs single steps of the text decoder over weights shared with other models of the same file.
 * Typed callers fetch the cross-attention projections themselves and pass their own buffers to the
 * step, while the feature interface unpacks named arrays, checks the scalar inputs, borrows pooled
 * scratch and converts the results to half precision. Both routes end in the same step function,
 * and concurrent calls share the weights but not a scratch workspace.
 */
#include "Platform/ML/Whisper/TextDecoderModel.hpp"

#include <atomic>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Whisper {

namespace {

// Relaxed ordering is enough where this is incremented: the counter only has to hand out distinct
// numbers and publishes no other data.
std::atomic<std::uint64_t> nextModelIdentity{1};

// Positions whose padding is at most this take no part: e^(−10000) is 0 in single precision.
constexpr float maskedPadding = -1000.0f;

// Reads the first element of an int32 feature, which must be present because the lookup is
// dereferenced directly. The limit is exclusive: with a limit of 10, 9 passes and 10 throws.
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
    // Here i is a length, so the position tested is i - 1. If index 3 is the last one open or
    // updated, the scan returns 4 and the step covers indices 0 to 3. An updated position counts
    // even when its padding is masked.
    for (auto i = length; i > 0; --i) {
        if (update[i - 1] == 1 || static_cast<float>(padding[i - 1]) > maskedPadding) return i;
    }
    return length;
}

}  // namespace

// Members are initialised in declaration order: the weights reference points into the object that
// shared_ keeps alive, so shared_ has to stay declared first.
TextDecoderModel::TextDecoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                   AlignmentHeads alignmentHeads, ProductPrecision precision,
                                   WeightPrecision weightPrecision, std::shared_ptr<Primitives::WorkerPool> workers)
    : shared_(SharedDecoderWeights::load(weightsFile, geometry, weightPrecision)),
      weights_(shared_->weights()),
      alignmentHeads_(std::move(alignmentHeads)),
      silent_(makeSilentCrossAttentionCache(weights_)),
      identity_(nextModelIdentity.fetch_add(1, std::memory_order_relaxed)),
      workers_(std::move(workers)) {
    // Left empty unless bfloat16 is both requested and available; crossAttention then passes a
    // null pointer in its place.
    if (precision == ProductPrecision::bfloat16 && Primitives::bfloat16ProductsAvailable()) bfloat16Cross_.emplace(weights_);
}

std::shared_ptr<const CrossAttentionCache> TextDecoderModel::crossAttention(const MultiArray& encoderOutput) const {
    const Primitives::WorkerPool::Scope threads(workers_.get());
    // The identity is the key under which the array keeps the result, so the lambda runs only when
    // this model has no current projection stored there.
    return encoderOutput.derived<CrossAttentionCache>(
        identity_, [&] { return makeCrossAttentionCache(weights_, encoderOutput.dataPointer<Float16>(),
                                                  bfloat16Cross_ ? &*bfloat16Cross_ : nullptr);
        });
}

void TextDecoderModel::decode(const DecoderStepInputs& inputs, const DecoderStepOutputs& outputs,
                              DecoderWorkspace& workspace) const {
    const Primitives::WorkerPool::Scope threads(workers_.get());
    decodeStep(weights_, alignmentHeads_, inputs, outputs, workspace);
}

FeatureMap TextDecoderModel::predict(const FeatureMap& inputs) const {
    const auto& geometry = weights_.geometry;
    const auto& update = inputs.at("kv_cache_update_mask");
    const auto& padding = inputs.at("decoder_key_padding_mask");
    // Held for the whole call, because the step receives only a raw pointer to it.
    const auto cross = crossAttention(inputs.at("encoder_output_embeds"));

    using Contents = MultiArray::Contents;
    MultiArray keys({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
    MultiArray values({1, geometry.cacheWidth(), 1, 1}, MultiArrayDataType::float16, Contents::uninitialised);
    // The step writes the new key and value straight into the result arrays, so they may be moved
    // out only after it has run. An out-of-range token throws here, before any scratch is
    // borrowed.
    const DecoderSequence sequence{.token = scalar(inputs, "input_ids", geometry.vocabSize, "the vocabulary"),
                                   .keyCache = inputs.at("key_cache").dataPointer<Float16>(),
                                   .valueCache = inputs.at("value_cache").dataPointer<Float16>(),
                                   .keyUpdates = keys.mutableDataPointer<Float16>(),
                                   .valueUpdates = values.mutableDataPointer<Float16>()};
    DecoderStepInputs step;
    step.sequences = std::span(&sequence, 1);
    step.position = scalar(inputs, "cache_length", decoderCacheLength, "the cache");
    step.cacheStride = decoderCacheLength;
    step.masks = {update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(),
                  activeLength(update.dataPointer<std::int32_t>(), padding.dataPointer<Float16>(), decoderCacheLength)};
    step.cross = cross.get();

    const auto headCount = static_cast<std::int64_t>(alignmentHeads_.size());
    // Every workspace in this pool is made for one sequence and this model's head count, so
    // whichever idle one comes back fits. The lease lasts until return, which keeps the output
    // pointers below valid while they are narrowed.
    const auto workspace = workspaces_.take([&] { return std::make_unique<DecoderWorkspace>(geometry, 1, headCount); });
    DecoderStepOutputs outputs;
    outputs.logits = workspace->logits.data();
    // Null pointers stand for a model without alignment heads, and the same test later leaves both
    // alignment features out of the results.
    outputs.alignment = alignmentHeads_.empty() ? nullptr : workspace->alignment.data();
    outputs.headAlignment = alignmentHeads_.empty() ? nullptr : workspace->headAlignment.data();
    decodeStep(weights_, alignmentHeads_, step, outputs, *workspace);

    // The model interface gives its outputs in half precision.
    const auto narrowed = [](MultiArray::Shape shape, const float* values) {
        // The shape alone decides how many floats are read from the scratch, so it must not exceed
        // the buffer passed with it.
        MultiArray array(std::move(shape), MultiArrayDataType::float16, Contents::uninitialised);
        Primitives::narrow(values, array.mutableDataPointer<Float16>(), array.count());
        return array;
    };
    FeatureMap results{{"key_cache_updates", std::move(keys)},
                       {"value_cache_updates", std::move(values)},
                       {"logits", narrowed({1, 1, geometry.vocabSize}, outputs.logits)}};
    if (outputs.alignment) {
        results.emplace("alignment_heads_weights", narrowed({1, geometry.maxSourcePositions}, outputs.alignment));
        // One row per head: 6 heads over 1500 source positions give 9000 values, against 1500 for
        // the combined row above.
        results.emplace(std::string(alignmentWeightsByHeadName),
                        narrowed({headCount, geometry.maxSourcePositions}, outputs.headAlignment));
    }
    return results;
}

}  // namespace Platform::ML::Whisper
