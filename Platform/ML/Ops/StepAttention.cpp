#include "Platform/ML/Ops/StepAttention.hpp"

#include <cmath>

#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Primitives/HalfGemv.hpp"
#include "Platform/ML/Primitives/VectorMath.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Ops {

namespace {

float dot(const float* a, const float* b, std::int64_t count) {
    float sum = 0.0f;
    for (std::int64_t i = 0; i < count; ++i) sum += a[i] * b[i];
    return sum;
}

}  // namespace

void selfAttentionStep(const float* q, const LayerCache& cache, const float* newKey, const float* newValue,
                       const StepMasks& masks, std::int64_t heads, std::int64_t headDim, float* out, float* scores) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    const auto length = masks.length;
    float* padding = scores;
    Primitives::widen(masks.padding, padding, length);
    // Scores, softmax and weighted values of one head in one task, its scores staying in the caches.
    Primitives::WorkerPool::shared().parallelFor(heads, [&](std::int64_t h) {
        const auto first = h * headDim;
        auto* headScores = scores + (h + 1) * length;
        Primitives::gemvHalfTransposed(cache.keys + first * cache.stride, headDim, length, cache.stride, q + first,
                                       headScores);
        const float newScore = dot(q + first, newKey + first, headDim);
        for (std::int64_t i = 0; i < length; ++i) {
            const float score = masks.update[i] == 1 ? newScore : headScores[i];
            headScores[i] = score * scale + padding[i];
        }
        Primitives::softmax(headScores, length);

        float newWeight = 0.0f;
        for (std::int64_t i = 0; i < length; ++i) {
            if (masks.update[i] == 1) {
                newWeight += headScores[i];
                headScores[i] = 0.0f;
            }
        }
        Primitives::gemvHalfSingleThreaded(cache.values + first * cache.stride, headDim, length, cache.stride,
                                           headScores, out + first);
        for (std::int64_t j = first; j < first + headDim; ++j) out[j] += newWeight * newValue[j];
    });
}

void crossAttentionStep(const float* q, const Float16* keys, const Float16* values, std::int64_t positions,
                        std::int64_t heads, std::int64_t headDim, float* out, float* weights) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    Primitives::WorkerPool::shared().parallelFor(heads, [&](std::int64_t h) {
        auto* headWeights = weights + h * positions;
        const auto head = h * positions * headDim;
        Primitives::gemvHalfSingleThreaded(keys + head, positions, headDim, headDim, q + h * headDim, headWeights);
        for (std::int64_t t = 0; t < positions; ++t) headWeights[t] *= scale;
        Primitives::softmax(headWeights, positions);
        Primitives::gemvHalfTransposed(values + head, positions, headDim, headDim, headWeights, out + h * headDim);
    });
}

}  // namespace Platform::ML::Ops
