#pragma once

#include <cstdint>
#include <span>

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

// Self-attention of one step's queries, one per sequence of a batch at the same position: query r
// (row r of q, heads · headDim wide like every row here) attends over its own cache caches[r], for each
// head softmax of q·k/√headDim plus the padding mask, over positions whose key is row r of newKeys where
// the update mask is 1 and the cache's otherwise. `scores` holds (rows · heads + 1) · `masks.length`
// floats. Each row's result is what it would be alone.
void selfAttentionSteps(const float* q, std::span<const LayerCache> caches, const float* newKeys,
                        const float* newValues, const StepMasks& masks, std::int64_t heads, std::int64_t headDim,
                        float* out, float* scores);

// Attention of one step's queries (rows of q) over the encoder sequence. Keys and values are in half
// precision, head by head: key channel j of head h at position t is at [(h · headDim + j) · positions + t]
// (so that the scores of many positions are summed side by side, with no sum across lanes), value j at
// [(h · positions + t) · headDim + j]. Each head's products read one block in order, and every query of
// the batch uses the block while it is in cache. The attention weights of query r and head h are left in
// weights[(r · heads + h) · positions ...].
void crossAttentionSteps(const float* q, std::int64_t rows, const Float16* keys, const Float16* values,
                         std::int64_t positions, std::int64_t heads, std::int64_t headDim, float* out, float* weights);

}  // namespace Platform::ML::Ops
