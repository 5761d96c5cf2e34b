#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelConfiguration.hpp"
#include "Platform/ML/Whisper/DecoderStep.hpp"
#include "Platform/ML/Whisper/ScratchPool.hpp"
#include "Platform/ML/Whisper/SharedDecoderWeights.hpp"

namespace Platform::ML::Whisper {

// Whisper's text decoder. The engine steps it through typed DecoderSessions; `predict` is the model
// interface's step, for callers of the feature contract: the token "input_ids" at position
// "cache_length" attends to the cache positions that "decoder_key_padding_mask" leaves open, with its
// own key and value wherever "kv_cache_update_mask" is 1. Returns "logits", the step's
// "key_cache_updates" and "value_cache_updates" and, with alignment heads, "alignment_heads_weights" and
// "alignment_heads_weights_by_head" (each head's row, in the order of the heads).
//
// Cross-attention keys and values are kept with the encoder output they were projected from, for as
// long as that array lives and its contents stay the same: a window's steps project it once, memory
// follows the windows being decoded, and windows decoded at once never wait for each other. Steps may
// run on several threads at once; each takes scratch from a pool and allocates none of its own.
// With bfloat16 products (where the processor has them) the cross-attention projections of the encoder
// output are bfloat16 products, their matrices converted once at load. With int8 weights the step's
// matrices are int8 (DecoderWeights).
class TextDecoderModel {
public:
    TextDecoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                     AlignmentHeads alignmentHeads, ProductPrecision precision = ProductPrecision::single,
                     WeightPrecision weightPrecision = WeightPrecision::asStored,
                     std::shared_ptr<Primitives::WorkerPool> workers = nullptr);

    const WhisperGeometry& geometry() const { return weights_.geometry; }
    const AlignmentHeads& alignmentHeads() const { return alignmentHeads_; }

    // The cross-attention keys and values of an encoder output ([1, d, 1, positions] float16), projected
    // once for as long as the array lives unchanged.
    std::shared_ptr<const CrossAttentionCache> crossAttention(const MultiArray& encoderOutput) const;
    // What an all-zero encoder output gives: the prompt prefill's stand-in for audio not known yet.
    const CrossAttentionCache& silentCrossAttention() const { return silent_; }
    // One step of a batch with the caller's caches, masks and scratch (DecoderSession's way in).
    void decode(const DecoderStepInputs& inputs, const DecoderStepOutputs& outputs, DecoderWorkspace& workspace) const;

    FeatureMap predict(const FeatureMap& inputs) const;

private:

    std::shared_ptr<const SharedDecoderWeights> shared_;
    const DecoderWeights& weights_;
    AlignmentHeads alignmentHeads_;
    std::optional<BFloat16CrossProjections> bfloat16Cross_;
    CrossAttentionCache silent_;
    // Tells this model's projections apart from another model's on the same encoder output.
    std::uint64_t identity_;
    mutable ScratchPool<DecoderWorkspace> workspaces_;
    // The owning engine's threads: sessions step this model directly, from whichever thread calls.
    std::shared_ptr<Primitives::WorkerPool> workers_;
};

}  // namespace Platform::ML::Whisper
