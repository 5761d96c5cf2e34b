#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Ops/StepAttention.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Whisper/DecoderWeights.hpp"

namespace Platform::ML::Whisper {

// Cross-attention keys and values of one encoder output, per layer in half precision and head by head
// (value j of head h at position t at [(h · positions + t) · headDim + j]). They depend only on the
// encoder output, so a decoder computes them once per window.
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

struct DecoderStepInputs {
    std::int64_t token = 0;
    std::int64_t position = 0;
    // Self-attention cache of all layers, channel l·d + j of position i at [(l·d + j) · cacheStride + i].
    const Float16* keyCache = nullptr;
    const Float16* valueCache = nullptr;
    std::int64_t cacheStride = 0;
    Ops::StepMasks masks;
    const CrossAttentionCache* cross = nullptr;
};

struct DecoderStepOutputs {
    float* logits = nullptr;  // vocabulary; may be null when only the cache entries are wanted
    // This step's key and value of channel c go to keyUpdates[c · updateStride].
    Float16* keyUpdates = nullptr;
    Float16* valueUpdates = nullptr;
    std::int64_t updateStride = 1;
    float* alignment = nullptr;  // encoder positions; the mean weights of the alignment heads, or null
};

// Scratch for one step, sized once per decoder so that steps allocate nothing.
struct DecoderWorkspace {
    explicit DecoderWorkspace(const WhisperGeometry& geometry);

    std::vector<float> x, normed, query, key, value, attended, projected, hidden, scores, crossWeights;
    // Room for the step's outputs before they are narrowed to half precision.
    std::vector<float> logits, alignment;
    std::vector<Float16> halves;  // a layer's cache update, narrowed before it is spread over the cache
};

// One decoder position: the token's logits and its key and value in every layer.
void decodeStep(const DecoderWeights& weights, const AlignmentHeads& alignmentHeads, const DecoderStepInputs& inputs,
                const DecoderStepOutputs& outputs, DecoderWorkspace& workspace);

}  // namespace Platform::ML::Whisper
