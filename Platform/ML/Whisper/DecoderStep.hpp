#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Ops/StepAttention.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"
#include "Platform/ML/Whisper/DecoderWeights.hpp"

namespace Platform::ML::Whisper {

// Cross-attention keys and values of one encoder output, per layer in half precision and head by head:
// key channel c (head c / headDim) of position t at [c · positions + t], value j of head h at position t
// at [(h · positions + t) · headDim + j]. They depend only on the encoder output, so a decoder computes
// them once per window.
struct CrossAttentionCache {
    std::vector<std::vector<Float16>> keys;
    std::vector<std::vector<Float16>> values;
    std::int64_t positions = 0;
};

// Every layer's cross-attention key and value matrices, converted once for bfloat16 products.
struct BFloat16CrossProjections {
    // Needs AVX512-BF16 (Primitives::bfloat16ProductsAvailable).
    explicit BFloat16CrossProjections(const DecoderWeights& weights);

    std::vector<Primitives::BFloat16Panels> keys, values;
};

// `encoderOutput` is d × positions (the [1, d, 1, positions] layout of the encoder's output). With
// `bfloat16` the projections are bfloat16 products; without, single precision.
CrossAttentionCache makeCrossAttentionCache(const DecoderWeights& weights, const Float16* encoderOutput,
                                            const BFloat16CrossProjections* bfloat16 = nullptr);
// What attending to an all-zero encoder output gives, in one position: its keys are zero (the key
// projection has no bias) and every value is the value bias, so each query weighs all positions alike
// and takes the bias, as it does from this single position.
CrossAttentionCache makeSilentCrossAttentionCache(const DecoderWeights& weights);

// One sequence of a step's batch: the token it feeds, its self-attention cache of all layers (channel
// l·d + j of position i at [(l·d + j) · cacheStride + i]) and where this step's key and value of channel
// c go ([c · updateStride] of the updates).
struct DecoderSequence {
    std::int64_t token = 0;
    const Float16* keyCache = nullptr;
    const Float16* valueCache = nullptr;
    Float16* keyUpdates = nullptr;
    Float16* valueUpdates = nullptr;
};

// Sequences decoded at one position with one encoder output and one pair of masks, such as the beams of
// a search: the step reads the decoder's weights once for all of them.
struct DecoderStepInputs {
    std::span<const DecoderSequence> sequences;
    std::int64_t position = 0;
    std::int64_t cacheStride = 0;
    std::int64_t updateStride = 1;
    Ops::StepMasks masks;
    const CrossAttentionCache* cross = nullptr;
};

struct DecoderStepOutputs {
    float* logits = nullptr;     // sequences × vocabulary; may be null when only the cache entries are wanted
    float* alignment = nullptr;  // sequences × encoder positions: the mean weights of the alignment heads, or null
    // sequences × alignment heads × encoder positions: each alignment head's weights, in the heads' order, or null
    float* headAlignment = nullptr;
};

// Scratch for steps of up to `rows` sequences, grown (never shrunk) by `reserve`, so that steps of a
// batch size seen before allocate nothing.
struct DecoderWorkspace {
    explicit DecoderWorkspace(const WhisperGeometry& geometry, std::int64_t rows = 1, std::int64_t alignmentHeads = 0);
    void reserve(std::int64_t rows);

    WhisperGeometry geometry;
    std::int64_t alignmentHeads = 0;
    std::int64_t rows = 0;
    std::vector<float> x, normed, query, key, value, attended, projected, hidden, scores, crossWeights;
    // Room for the step's outputs before they are narrowed to half precision.
    std::vector<float> logits, alignment, headAlignment;
    std::vector<Float16> halves;  // a layer's cache update, narrowed before it is spread over the cache
    std::vector<Ops::LayerCache> caches;
    Primitives::Int8Activations int8;  // rows rounded for int8 products
};

// One decoder position for a batch of sequences: each one's logits and its key and value in every layer,
// each exactly what it would be decoded alone.
void decodeStep(const DecoderWeights& weights, const AlignmentHeads& alignmentHeads, const DecoderStepInputs& inputs,
                const DecoderStepOutputs& outputs, DecoderWorkspace& workspace);

}  // namespace Platform::ML::Whisper
