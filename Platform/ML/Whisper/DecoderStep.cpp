/*
 * Decodes one position for a batch of sequences, and prepares the cross-attention keys and values
 * that such steps read. A step embeds the tokens into the workspace's x; each layer's
 * self-attention, cross-attention and feed-forward block then normalises x into normed, works
 * through the shared buffers to projected and adds that back to x. A block's intermediate values
 * are therefore dead once it returns, and only x, the cache updates and the alignment weights
 * outlive it. The cross-attention cache must exist before the first step and is only read by it.
 */
#include "Platform/ML/Whisper/DecoderStep.hpp"

#include <algorithm>

#include "Platform/ML/Ops/Embedding.hpp"
#include "Platform/ML/Ops/LayerNorm.hpp"
#include "Platform/ML/Ops/Linear.hpp"
#include "Platform/ML/Ops/Gelu.hpp"
#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"

namespace Platform::ML::Whisper {

namespace {

using Primitives::Transpose;

// The count is passed separately because workspace vectors never shrink and may hold more rows
// than this batch.
void addInto(std::vector<float>& x, const std::vector<float>& delta, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) x[i] += delta[i];
}

// One layer's channels of each sequence's cache update, `stride` apart, narrowed in one pass.
void storeUpdates(const std::vector<float>& values, std::int64_t rows, std::int64_t d, std::int64_t firstChannel,
                  const DecoderStepInputs& inputs, bool keys, std::vector<Float16>& halves) {
    Primitives::narrow(values.data(), halves.data(), rows * d);
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto& sequence = inputs.sequences[static_cast<std::size_t>(r)];
        // The update pointers already include any position offset, so only channels are stepped
        // over here. With d = 4 and updateStride 448, channel 2 of layer 1 lands (4 + 2) · 448 =
        // 2688 entries from the pointer.
        auto* destination = (keys ? sequence.keyUpdates : sequence.valueUpdates) + firstChannel * inputs.updateStride;
        for (std::int64_t j = 0; j < d; ++j) destination[j * inputs.updateStride] = halves[r * d + j];
    }
}

// Positions × d rows narrowed and regrouped head by head, the layout of the cross-attention values.
std::vector<Float16> byHead(const std::vector<float>& rows, std::int64_t positions, std::int64_t d,
                            std::int64_t headDim, std::vector<Float16>& halves) {
    Primitives::narrow(rows.data(), halves.data(), positions * d);
    std::vector<Float16> grouped(positions * d);
    for (std::int64_t h = 0; h < d / headDim; ++h) {
        for (std::int64_t t = 0; t < positions; ++t) {
            // With d = 4, headDim = 2 and 3 positions, head 1 at position 0 moves from entry 2 to
            // entry (1 · 3 + 0) · 2 = 6, so each head's positions become contiguous.
            std::copy_n(halves.data() + t * d + h * headDim, headDim, grouped.data() + (h * positions + t) * headDim);
        }
    }
    return grouped;
}

// Positions × d rows narrowed and regrouped head by head, channel-major: the layout of the keys.
std::vector<Float16> byHeadChannels(const std::vector<float>& rows, std::int64_t positions, std::int64_t d,
                                    std::vector<Float16>& halves) {
    Primitives::narrow(rows.data(), halves.data(), positions * d);
    std::vector<Float16> grouped(positions * d);
    for (std::int64_t t = 0; t < positions; ++t) {
        // A plain transpose is enough to group by head: head h owns channels h · headDim up to the
        // next head's first, and these are adjacent once channels come first. That is why no head
        // size is needed.
        for (std::int64_t c = 0; c < d; ++c) grouped[c * positions + t] = halves[t * d + c];
    }
    return grouped;
}

// Projects the batch's queries, keys and values, hands the new keys and values to the caller's
// update pointers, then lets each row's query attend to its own cache.
void selfAttention(const AttentionWeights& self, std::int64_t index, const DecoderStepInputs& inputs,
                   const WhisperGeometry& geometry, DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    const auto rows = static_cast<std::int64_t>(inputs.sequences.size());
    Ops::layerNorm(w.x.data(), w.normed.data(), rows, d, self.normGain.data(), self.normBias.data());
    Ops::linear(w.normed.data(), rows, self.query, self.queryBias.data(), w.query.data(), w.int8);
    // The key projection has no bias, which is also what makes an all-zero encoder output give
    // zero keys in cross-attention.
    Ops::linear(w.normed.data(), rows, self.key, nullptr, w.key.data(), w.int8);
    Ops::linear(w.normed.data(), rows, self.value, self.valueBias.data(), w.value.data(), w.int8);
    storeUpdates(w.key, rows, d, index * d, inputs, true, w.halves);
    storeUpdates(w.value, rows, d, index * d, inputs, false, w.halves);
    // Skips the channels of the layers before this one: with d = 384 and stride 448, layer 2
    // starts at 2 · 384 · 448 = 344064.
    const auto layerOffset = index * d * inputs.cacheStride;
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto& sequence = inputs.sequences[static_cast<std::size_t>(r)];
        w.caches[static_cast<std::size_t>(r)] = {sequence.keyCache + layerOffset, sequence.valueCache + layerOffset,
                                                 inputs.cacheStride};
    }
    const auto heads = geometry.decoderAttentionHeads;
    // The step's own keys and values are passed beside the caches, because the updates may have
    // gone elsewhere, as a probe's do, and then the caches lack this position.
    Ops::selfAttentionSteps(w.query.data(), std::span(w.caches).first(static_cast<std::size_t>(rows)), w.key.data(),
                            w.value.data(), inputs.masks, heads, d / heads, w.attended.data(), w.scores.data());
    Ops::linear(w.attended.data(), rows, self.out, self.outBias.data(), w.projected.data(), w.int8);
    addInto(w.x, w.projected, rows * d);
}

// Only the query comes from the text; keys and values are read ready-made from the cross cache,
// shared by all rows. The attention weights are left in crossWeights as rows × heads × positions,
// from which the alignment outputs are gathered.
void crossAttention(const AttentionWeights& cross, std::int64_t index, const AlignmentHeads& alignmentHeads,
                    const DecoderStepInputs& inputs, const DecoderStepOutputs& outputs,
                    const WhisperGeometry& geometry, DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    const auto rows = static_cast<std::int64_t>(inputs.sequences.size());
    const auto positions = inputs.cross->positions;
    const auto heads = geometry.decoderAttentionHeads;
    Ops::layerNorm(w.x.data(), w.normed.data(), rows, d, cross.normGain.data(), cross.normBias.data());
    Ops::linear(w.normed.data(), rows, cross.query, cross.queryBias.data(), w.query.data(), w.int8);
    Ops::crossAttentionSteps(w.query.data(), rows, inputs.cross->keys[index].data(),
                             inputs.cross->values[index].data(), positions, heads, d / heads, w.attended.data(),
                             w.crossWeights.data());
    // Adds up the weights of the alignment heads in this layer. The sum grows from layer to layer,
    // so decodeStep clears it before the first and divides it after the last. Rows are
    // maxSourcePositions apart even when the cache has fewer positions, and the rest of a row then
    // stays zero.
    if (outputs.alignment) {
        for (std::int64_t r = 0; r < rows; ++r) {
            auto* alignment = outputs.alignment + r * geometry.maxSourcePositions;
            for (const auto& [headLayer, head] : alignmentHeads) {
                if (headLayer != index) continue;
                const auto* weights = w.crossWeights.data() + (r * heads + head) * positions;
                for (std::int64_t t = 0; t < positions; ++t) alignment[t] += weights[t];
            }
        }
    }
    if (outputs.headAlignment) {
        const auto alignmentHeadCount = static_cast<std::int64_t>(alignmentHeads.size());
        for (std::int64_t r = 0; r < rows; ++r) {
            // The place of a head is its index k in the list, not its layer, so the output keeps
            // the list's order though layers fill it at different times. Each entry is copied, not
            // summed, as it comes from one head.
            for (std::int64_t k = 0; k < alignmentHeadCount; ++k) {
                const auto& [headLayer, head] = alignmentHeads[static_cast<std::size_t>(k)];
                if (headLayer != index) continue;
                std::copy_n(w.crossWeights.data() + (r * heads + head) * positions, positions,
                            outputs.headAlignment + (r * alignmentHeadCount + k) * geometry.maxSourcePositions);
            }
        }
    }
    Ops::linear(w.attended.data(), rows, cross.out, cross.outBias.data(), w.projected.data(), w.int8);
    addInto(w.x, w.projected, rows * d);
}

// Widens each row to the feed-forward size, applies GELU in place and projects back to d. Rows do
// not mix here, so the batch is just a taller matrix.
void feedForward(const FeedForwardWeights& block, std::int64_t rows, const WhisperGeometry& geometry,
                 DecoderWorkspace& w) {
    const auto d = geometry.dModel;
    const auto ffn = geometry.decoderFfnDim;
    Ops::layerNorm(w.x.data(), w.normed.data(), rows, d, block.normGain.data(), block.normBias.data());
    Ops::linear(w.normed.data(), rows, block.fc1, block.fc1Bias.data(), w.hidden.data(), w.int8);
    Ops::gelu(w.hidden.data(), rows * ffn);
    Ops::linear(w.hidden.data(), rows, block.fc2, block.fc2Bias.data(), w.projected.data(), w.int8);
    addInto(w.x, w.projected, rows * d);
}

}  // namespace

// The member rows is still 0 when the body runs, so reserve allocates for any positive count.
DecoderWorkspace::DecoderWorkspace(const WhisperGeometry& geometry, std::int64_t rows, std::int64_t alignmentHeads)
    : geometry(geometry), alignmentHeads(alignmentHeads) {
    reserve(rows);
}

// Growing can move every buffer, so pointers into the workspace taken earlier must not be used
// after a call that asks for more rows than before.
void DecoderWorkspace::reserve(std::int64_t wanted) {
    if (wanted <= rows) return;
    rows = wanted;
    const auto d = geometry.dModel;
    const auto heads = geometry.decoderAttentionHeads;
    for (auto* row : {&x, &normed, &query, &key, &value, &attended, &projected}) row->resize(rows * d);
    hidden.resize(rows * geometry.decoderFfnDim);
    scores.resize((rows * heads + 1) * geometry.maxTargetPositions);
    crossWeights.resize(rows * heads * geometry.maxSourcePositions);
    logits.resize(rows * geometry.vocabSize);
    alignment.resize(rows * geometry.maxSourcePositions);
    headAlignment.resize(rows * alignmentHeads * geometry.maxSourcePositions);
    halves.resize(rows * d);
    caches.resize(static_cast<std::size_t>(rows));
}

// Entries follow the order of the layers, so index l here matches weights.layers[l]. Only matrices
// are converted; the value biases are still read from the weights.
BFloat16CrossProjections::BFloat16CrossProjections(const DecoderWeights& weights) {
    const auto d = weights.geometry.dModel;
    for (const auto& layer : weights.layers) {
        keys.push_back(Primitives::BFloat16Panels::fromTransposedHalves(layer.cross.key.halves.data(), d, d));
        values.push_back(Primitives::BFloat16Panels::fromTransposedHalves(layer.cross.value.halves.data(), d, d));
    }
}

// Projects the encoder output through each layer's key and value matrices. Both branches leave
// positions × d rows in projected and share the regrouping, so the cache has the same layout
// whichever product is used.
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
    // Both lambdas read projected by reference, so each must run right after its own product,
    // before the next one overwrites the buffer.
    const auto keepKeys = [&] { cache.keys.push_back(byHeadChannels(projected, positions, d, halves)); };
    const auto keepValues = [&] {
        cache.values.push_back(byHead(projected, positions, d, d / geometry.decoderAttentionHeads, halves));
    };
    if (bfloat16) {
        // The bfloat16 product takes the encoder output as rows of positions.
        std::vector<float> rows(positions * d);
        // Transposed once for all layers, from channel-major to one row per position.
        for (std::int64_t t = 0; t < positions; ++t) {
            for (std::int64_t j = 0; j < d; ++j) rows[t * d + j] = channels[j * positions + t];
        }
        std::vector<std::uint16_t> rounded;
        for (std::size_t l = 0; l < weights.layers.size(); ++l) {
            Ops::linear(rows.data(), positions, bfloat16->keys[l], nullptr, projected.data(), rounded);
            keepKeys();
            Ops::linear(rows.data(), positions, bfloat16->values[l], weights.layers[l].cross.valueBias.data(),
                        projected.data(), rounded);
            keepValues();
        }
        return cache;
    }
    // One d × d buffer serves every layer, so at most one matrix is held widened at a time.
    std::vector<float> projection(d * d);
    for (const auto& layer : weights.layers) {
        // projected = encoderᵀ · Wᵀ: positions × d.
        Primitives::widen(layer.cross.key.halves.data(), projection.data(), d * d);
        // The encoder output is stored d × positions, hence its leading dimension of positions
        // against d for the matrix. The zero beta makes the product replace what the previous one
        // left in projected.
        Primitives::gemm(Transpose::yes, Transpose::yes, positions, d, d, 1.0f, channels.data(), positions,
                         projection.data(), d, 0.0f, projected.data(), d);
        keepKeys();
        Primitives::widen(layer.cross.value.halves.data(), projection.data(), d * d);
        Primitives::gemm(Transpose::yes, Transpose::yes, positions, d, d, 1.0f, channels.data(), positions,
                         projection.data(), d, 0.0f, projected.data(), d);
        // The matrix product carries no bias, so it is added to every position here; the bfloat16
        // branch passes it to the linear operation instead.
        for (std::int64_t t = 0; t < positions; ++t) {
            for (std::int64_t j = 0; j < d; ++j) projected[t * d + j] += layer.cross.valueBias[j];
        }
        keepValues();
    }
    return cache;
}

// The new key vectors are value-initialised to zero and stay so. With one position, value j of
// head h sits at h · headDim + j, which is its channel number, so the bias needs no regrouping.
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
    const auto rows = static_cast<std::int64_t>(inputs.sequences.size());
    // Does nothing if the caller has already reserved enough, which it must do when the outputs
    // point into this workspace, since growth could leave them dangling.
    workspace.reserve(rows);
    for (std::int64_t r = 0; r < rows; ++r) {
        // All rows share one position, so they differ only in their token.
        Ops::embedding(weights.tokens, weights.positions.data(), inputs.sequences[static_cast<std::size_t>(r)].token,
                       inputs.position, workspace.x.data() + r * d);
    }
    // Cleared because cross-attention adds to the mean and fills only as many positions as the
    // cache has; leftovers from an earlier step would otherwise show through.
    if (outputs.alignment) std::fill_n(outputs.alignment, rows * geometry.maxSourcePositions, 0.0f);
    if (outputs.headAlignment) {
        std::fill_n(outputs.headAlignment,
                    rows * static_cast<std::int64_t>(alignmentHeads.size()) * geometry.maxSourcePositions, 0.0f);
    }

    for (std::int64_t index = 0; index < static_cast<std::int64_t>(weights.layers.size()); ++index) {
        const auto& layer = weights.layers[index];
        // The order matters: each block reads the x that the one before it has updated.
        selfAttention(layer.self, index, inputs, geometry, workspace);
        crossAttention(layer.cross, index, alignmentHeads, inputs, outputs, geometry, workspace);
        feedForward(layer.feedForward, rows, geometry, workspace);
    }

    // Turns the sum into a mean: weights 0.2 and 0.4 from two heads add up to 0.6 and are scaled
    // by 0.5 to 0.3. With no heads the zeros stand and the division is avoided.
    if (outputs.alignment && !alignmentHeads.empty()) {
        const float scale = 1.0f / static_cast<float>(alignmentHeads.size());
        for (std::int64_t t = 0; t < rows * geometry.maxSourcePositions; ++t) outputs.alignment[t] *= scale;
    }
    // The layers have already delivered their keys and values, so a caller that wants only those
    // skips the final norm and the product over the whole vocabulary. That product reuses the
    // token embedding matrix, without a bias.
    if (outputs.logits) {
        Ops::layerNorm(workspace.x.data(), workspace.normed.data(), rows, d, weights.finalNormGain.data(),
                       weights.finalNormBias.data());
        Ops::linear(workspace.normed.data(), rows, weights.tokens, nullptr, outputs.logits, workspace.int8);
    }
}

}  // namespace Platform::ML::Whisper
