#include "Platform/ML/Whisper/DecoderStep.hpp"

#include <algorithm>

#include "Platform/ML/Ops/Embedding.hpp"
#include "Platform/ML/Ops/LayerNorm.hpp"
#include "Platform/ML/Ops/Linear.hpp"
#include "Platform/ML/Ops/Gelu.hpp"
#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Primitives/HalfGemv.hpp"

namespace Platform::ML::Whisper {

namespace {

using Primitives::Transpose;

void addInto(std::vector<float>& x, const std::vector<float>& delta) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += delta[i];
}

// The layer's channels of one cache update, `stride` apart, narrowed in one pass.
void storeUpdate(const std::vector<float>& values, Float16* destination, std::int64_t stride,
                 std::vector<Float16>& halves) {
    Primitives::narrow(values.data(), halves.data(), static_cast<std::int64_t>(values.size()));
    for (std::size_t j = 0; j < values.size(); ++j) destination[static_cast<std::int64_t>(j) * stride] = halves[j];
}

// Positions × d rows narrowed and regrouped head by head, the layout of the cross-attention cache.
std::vector<Float16> byHead(const std::vector<float>& rows, std::int64_t positions, std::int64_t d,
                            std::int64_t headDim, std::vector<Float16>& halves) {
    Primitives::narrow(rows.data(), halves.data(), positions * d);
    std::vector<Float16> grouped(positions * d);
    for (std::int64_t h = 0; h < d / headDim; ++h) {
        for (std::int64_t t = 0; t < positions; ++t) {
            std::copy_n(halves.data() + t * d + h * headDim, headDim, grouped.data() + (h * positions + t) * headDim);
        }
    }
    return grouped;
}

void selfAttention(const AttentionWeights& self, std::int64_t index, const DecoderStepInputs& inputs,
                   const DecoderStepOutputs& outputs, const WhisperGeometry& geometry, DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    Ops::layerNorm(w.x.data(), w.normed.data(), 1, d, self.normGain.data(), self.normBias.data());
    Ops::linear(w.normed.data(), d, self.query.data(), self.queryBias.data(), d, w.query.data());
    Ops::linear(w.normed.data(), d, self.key.data(), nullptr, d, w.key.data());
    Ops::linear(w.normed.data(), d, self.value.data(), self.valueBias.data(), d, w.value.data());
    const auto firstChannel = index * d * outputs.updateStride;
    storeUpdate(w.key, outputs.keyUpdates + firstChannel, outputs.updateStride, w.halves);
    storeUpdate(w.value, outputs.valueUpdates + firstChannel, outputs.updateStride, w.halves);
    const auto layerOffset = index * d * inputs.cacheStride;
    const Ops::LayerCache cache{inputs.keyCache + layerOffset, inputs.valueCache + layerOffset, inputs.cacheStride};
    const auto heads = geometry.decoderAttentionHeads;
    Ops::selfAttentionStep(w.query.data(), cache, w.key.data(), w.value.data(), inputs.masks, heads, d / heads,
                           w.attended.data(), w.scores.data());
    Ops::linear(w.attended.data(), d, self.out.data(), self.outBias.data(), d, w.projected.data());
    addInto(w.x, w.projected);
}

void crossAttention(const AttentionWeights& cross, std::int64_t index, const AlignmentHeads& alignmentHeads,
                    const DecoderStepInputs& inputs, const DecoderStepOutputs& outputs,
                    const WhisperGeometry& geometry, DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    const auto positions = inputs.cross->positions;
    const auto heads = geometry.decoderAttentionHeads;
    Ops::layerNorm(w.x.data(), w.normed.data(), 1, d, cross.normGain.data(), cross.normBias.data());
    Ops::linear(w.normed.data(), d, cross.query.data(), cross.queryBias.data(), d, w.query.data());
    Ops::crossAttentionStep(w.query.data(), inputs.cross->keys[index].data(), inputs.cross->values[index].data(),
                            positions, heads, d / heads, w.attended.data(), w.crossWeights.data());
    if (outputs.alignment) {
        for (const auto& [headLayer, head] : alignmentHeads) {
            if (headLayer != index) continue;
            const auto* weights = w.crossWeights.data() + head * positions;
            for (std::int64_t t = 0; t < positions; ++t) outputs.alignment[t] += weights[t];
        }
    }
    Ops::linear(w.attended.data(), d, cross.out.data(), cross.outBias.data(), d, w.projected.data());
    addInto(w.x, w.projected);
}

void feedForward(const FeedForwardWeights& block, const WhisperGeometry& geometry, DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    const auto ffn = geometry.decoderFfnDim;
    Ops::layerNorm(w.x.data(), w.normed.data(), 1, d, block.normGain.data(), block.normBias.data());
    Ops::linear(w.normed.data(), d, block.fc1.data(), block.fc1Bias.data(), ffn, w.hidden.data());
    Ops::gelu(w.hidden.data(), ffn);
    Ops::linear(w.hidden.data(), ffn, block.fc2.data(), block.fc2Bias.data(), d, w.projected.data());
    addInto(w.x, w.projected);
}

}  // namespace

DecoderWorkspace::DecoderWorkspace(const WhisperGeometry& geometry)
    : x(geometry.dModel),
      normed(geometry.dModel),
      query(geometry.dModel),
      key(geometry.dModel),
      value(geometry.dModel),
      attended(geometry.dModel),
      projected(geometry.dModel),
      hidden(geometry.decoderFfnDim),
      scores((geometry.decoderAttentionHeads + 1) * geometry.maxTargetPositions),
      crossWeights(geometry.decoderAttentionHeads * geometry.maxSourcePositions),
      logits(geometry.vocabSize),
      alignment(geometry.maxSourcePositions),
      halves(geometry.dModel) {}

BFloat16CrossProjections::BFloat16CrossProjections(const DecoderWeights& weights) {
    const auto d = weights.geometry.dModel;
    for (const auto& layer : weights.layers) {
        keys.push_back(Primitives::BFloat16Panels::fromTransposedHalves(layer.cross.key.data(), d, d));
        values.push_back(Primitives::BFloat16Panels::fromTransposedHalves(layer.cross.value.data(), d, d));
    }
}

CrossAttentionCache makeCrossAttentionCache(const DecoderWeights& weights, const Float16* encoderOutput,
                                            const BFloat16CrossProjections* bfloat16) {
    const auto& geometry = weights.geometry;
    const auto d = geometry.dModel;
    const auto positions = geometry.maxSourcePositions;
    std::vector<float> channels(d * positions);
    Primitives::widen(encoderOutput, channels.data(), d * positions);
    std::vector<float> projected(positions * d);
    std::vector<Float16> halves(positions * d);
    CrossAttentionCache cache{.keys = {}, .values = {}, .positions = positions};
    const auto keep = [&](std::vector<std::vector<Float16>>& into) {
        into.push_back(byHead(projected, positions, d, d / geometry.decoderAttentionHeads, halves));
    };
    if (bfloat16) {
        // The bfloat16 product takes the encoder output as rows of positions.
        std::vector<float> rows(positions * d);
        for (std::int64_t t = 0; t < positions; ++t) {
            for (std::int64_t j = 0; j < d; ++j) rows[t * d + j] = channels[j * positions + t];
        }
        std::vector<std::uint16_t> rounded;
        for (std::size_t l = 0; l < weights.layers.size(); ++l) {
            Ops::linear(rows.data(), positions, bfloat16->keys[l], nullptr, projected.data(), rounded);
            keep(cache.keys);
            Ops::linear(rows.data(), positions, bfloat16->values[l], weights.layers[l].cross.valueBias.data(),
                        projected.data(), rounded);
            keep(cache.values);
        }
        return cache;
    }
    std::vector<float> projection(d * d);
    for (const auto& layer : weights.layers) {
        // projected = encoderᵀ · Wᵀ: positions × d.
        Primitives::widen(layer.cross.key.data(), projection.data(), d * d);
        Primitives::gemm(Transpose::yes, Transpose::yes, positions, d, d, 1.0f, channels.data(), positions,
                         projection.data(), d, 0.0f, projected.data(), d);
        keep(cache.keys);
        Primitives::widen(layer.cross.value.data(), projection.data(), d * d);
        Primitives::gemm(Transpose::yes, Transpose::yes, positions, d, d, 1.0f, channels.data(), positions,
                         projection.data(), d, 0.0f, projected.data(), d);
        for (std::int64_t t = 0; t < positions; ++t) {
            for (std::int64_t j = 0; j < d; ++j) projected[t * d + j] += layer.cross.valueBias[j];
        }
        keep(cache.values);
    }
    return cache;
}

CrossAttentionCache makeSilentCrossAttentionCache(const DecoderWeights& weights) {
    const auto d = weights.geometry.dModel;
    CrossAttentionCache cache{.keys = {}, .values = {}, .positions = 1};
    for (const auto& layer : weights.layers) {
        cache.keys.emplace_back(d);
        auto& values = cache.values.emplace_back(d);
        Primitives::narrow(layer.cross.valueBias.data(), values.data(), d);
    }
    return cache;
}

void decodeStep(const DecoderWeights& weights, const AlignmentHeads& alignmentHeads, const DecoderStepInputs& inputs,
                const DecoderStepOutputs& outputs, DecoderWorkspace& workspace) {
    const auto& geometry = weights.geometry;
    const auto d = geometry.dModel;
    Ops::embedding(weights.tokens.data(), weights.positions.data(), d, inputs.token, inputs.position,
                   workspace.x.data());
    if (outputs.alignment) std::fill_n(outputs.alignment, geometry.maxSourcePositions, 0.0f);

    for (std::int64_t index = 0; index < static_cast<std::int64_t>(weights.layers.size()); ++index) {
        const auto& layer = weights.layers[index];
        selfAttention(layer.self, index, inputs, outputs, geometry, workspace);
        crossAttention(layer.cross, index, alignmentHeads, inputs, outputs, geometry, workspace);
        feedForward(layer.feedForward, geometry, workspace);
    }

    if (outputs.alignment && !alignmentHeads.empty()) {
        const float scale = 1.0f / static_cast<float>(alignmentHeads.size());
        for (std::int64_t t = 0; t < geometry.maxSourcePositions; ++t) outputs.alignment[t] *= scale;
    }
    if (outputs.logits) {
        Ops::layerNorm(workspace.x.data(), workspace.normed.data(), 1, d, weights.finalNormGain.data(),
                       weights.finalNormBias.data());
        Primitives::gemvHalf(weights.tokens.data(), geometry.vocabSize, d, d, workspace.normed.data(), outputs.logits);
    }
}

}  // namespace Platform::ML::Whisper
