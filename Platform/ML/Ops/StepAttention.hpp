#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Ops {

// The key/value cache of one decoder layer as the model receives it: channel c of position i at
// keys[c · stride + i] (the [1, channels, 1, positions] layout of the cache features).
struct LayerCache {
    const Float16* keys = nullptr;
    const Float16* values = nullptr;
    std::int64_t stride = 0;
};

// The inputs that say which cache positions a decoder step sees.
struct StepMasks {
    const std::int32_t* update = nullptr;  // 1 where this step's key and value replace the cache's
    const Float16* padding = nullptr;      // added to the scores: 0 to attend, −10000 to ignore
    std::int64_t length = 0;               // positions to consider; the rest carry −10000
};

// One query's self-attention over the cached positions: for each head, softmax of q·k/√headDim plus the
// padding mask, over positions whose key is newKey where the update mask is 1 and the cache's
// otherwise. `scores` holds (heads + 1) · `masks.length` floats.
void selfAttentionStep(const float* q, const LayerCache& cache, const float* newKey, const float* newValue,
                       const StepMasks& masks, std::int64_t heads, std::int64_t headDim, float* out, float* scores);

// One query's attention over the encoder sequence. Keys and values are in half precision, head by head:
// value j of head h at position t is at [(h · positions + t) · headDim + j], so that each head's
// products read one block in order. The attention weights of head h are left in weights[h · positions ...].
void crossAttentionStep(const float* q, const Float16* keys, const Float16* values, std::int64_t positions,
                        std::int64_t heads, std::int64_t headDim, float* out, float* weights);

}  // namespace Platform::ML::Ops
