#include "Platform/ML/Ops/StepAttention.hpp"

#include <cmath>

#include "Platform/ML/Ops/Softmax.hpp"
#include "Platform/ML/Primitives/HalfGemv.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Ops {

void selfAttentionStep(const float* q, const LayerCache& cache, const float* newKey, const float* newValue,
                       const StepMasks& masks, std::int64_t heads, std::int64_t headDim, float* out, float* scores) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    const auto length = masks.length;
    for (std::int64_t h = 0; h < heads; ++h) {
        const auto first = h * headDim;
        for (std::int64_t i = 0; i < length; ++i) scores[i] = 0.0f;
        for (std::int64_t j = first; j < first + headDim; ++j) {
            const auto* keys = cache.keys + j * cache.stride;
            const float query = q[j];
            for (std::int64_t i = 0; i < length; ++i) scores[i] += query * static_cast<float>(keys[i]);
        }
        float newScore = 0.0f;
        for (std::int64_t j = first; j < first + headDim; ++j) newScore += q[j] * newKey[j];
        for (std::int64_t i = 0; i < length; ++i) {
            const float score = masks.update[i] == 1 ? newScore : scores[i];
            scores[i] = score * scale + static_cast<float>(masks.padding[i]);
        }
        softmax(scores, 1, length);

        float newWeight = 0.0f;
        for (std::int64_t i = 0; i < length; ++i) {
            if (masks.update[i] == 1) {
                newWeight += scores[i];
                scores[i] = 0.0f;
            }
        }
        for (std::int64_t j = first; j < first + headDim; ++j) {
            const auto* values = cache.values + j * cache.stride;
            float sum = newWeight * newValue[j];
            for (std::int64_t i = 0; i < length; ++i) sum += scores[i] * static_cast<float>(values[i]);
            out[j] = sum;
        }
    }
}

void crossAttentionStep(const float* q, const Float16* keys, const Float16* values, std::int64_t positions,
                        std::int64_t heads, std::int64_t headDim, float* out, float* weights) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    const auto width = heads * headDim;
    // Heads read disjoint columns of the encoder's keys and values: share them between the threads.
    Primitives::WorkerPool::shared().parallelFor(heads, [&](std::int64_t h) {
        auto* headWeights = weights + h * positions;
        Primitives::gemvHalf(keys + h * headDim, positions, headDim, width, q + h * headDim, headWeights);
        for (std::int64_t t = 0; t < positions; ++t) headWeights[t] *= scale;
        softmax(headWeights, 1, positions);
        Primitives::gemvHalfTransposed(values + h * headDim, positions, headDim, width, headWeights, out + h * headDim);
    });
}

}  // namespace Platform::ML::Ops
