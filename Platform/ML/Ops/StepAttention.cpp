/*
 * Computes the attention of a decoder step for a batch of queries, against each sequence's own
 * cache or against one shared encoder sequence. Self-attention runs a task per query and head and
 * blends the step's new key and value in without writing to the cache. Cross-attention runs a task
 * per head covering all rows, and leaves its softmax weights behind for the caller. Tasks write to
 * separate pieces of the output and scores.
 */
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

void selfAttentionSteps(const float* q, std::span<const LayerCache> caches, const float* newKeys,
                        const float* newValues, const StepMasks& masks, std::int64_t heads, std::int64_t headDim,
                        float* out, float* scores) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    const auto length = masks.length;
    const auto width = heads * headDim;
    // The first `length` floats of the scratch hold the widened mask, which all tasks read; task t
    // writes its scores in slot t + 1. It is widened before the tasks start.
    float* padding = scores;
    Primitives::widen(masks.padding, padding, length);
    // Scores, softmax and weighted values of one head of one query in one task, its scores staying in
    // the caches.
    const auto rows = static_cast<std::int64_t>(caches.size());
    Primitives::WorkerPool::current().parallelFor(rows * heads, [&](std::int64_t task) {
        // With 6 heads, task 7 is row 1, head 1.
        const auto r = task / heads;
        const auto& cache = caches[static_cast<std::size_t>(r)];
        const auto first = (task % heads) * headDim;
        const auto* query = q + r * width + first;
        const auto* newKey = newKeys + r * width + first;
        const auto* newValue = newValues + r * width + first;
        auto* headOut = out + r * width + first;
        auto* headScores = scores + (task + 1) * length;
        // Scores every cached position, including those about to be replaced; the loop below
        // discards the latter.
        Primitives::gemvHalfTransposed(cache.keys + first * cache.stride, headDim, length, cache.stride, query,
                                       headScores);
        const float newScore = dot(query, newKey, headDim);
        for (std::int64_t i = 0; i < length; ++i) {
            // The padding is added after scaling, so its −10000 reaches the softmax undiminished.
            const float score = masks.update[i] == 1 ? newScore : headScores[i];
            headScores[i] = score * scale + padding[i];
        }
        Primitives::softmax(headScores, length);

        // The cache still holds the old value at updated positions. Their weight is moved to
        // newWeight and zeroed, so that the old value contributes nothing: a weight of 0.2 there
        // becomes 0.2 times the new value. Several updated positions add up.
        float newWeight = 0.0f;
        for (std::int64_t i = 0; i < length; ++i) {
            if (masks.update[i] == 1) {
                newWeight += headScores[i];
                headScores[i] = 0.0f;
            }
        }
        Primitives::gemvHalfSingleThreaded(cache.values + first * cache.stride, headDim, length, cache.stride,
                                           headScores, headOut);
        // Must follow the product over the cached values, since it adds to what that left in
        // headOut.
        for (std::int64_t j = 0; j < headDim; ++j) headOut[j] += newWeight * newValue[j];
    });
}

void crossAttentionSteps(const float* q, std::int64_t rows, const Float16* keys, const Float16* values,
                         std::int64_t positions, std::int64_t heads, std::int64_t headDim, float* out, float* weights) {
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    const auto width = heads * headDim;
    // All rows of a head at once: its keys and values are widened once for every row.
    Primitives::WorkerPool::current().parallelFor(heads, [&](std::int64_t h) {
        // Keys and values differ in layout inside a head, but a head's block has the same size in
        // both, so one offset serves.
        const auto head = h * positions * headDim;
        auto* headWeights = weights + h * positions;
        // Weights are ordered by query, then head, so a head's consecutive rows lie heads ·
        // positions apart: with 6 heads and 1500 positions, 9000 floats.
        const auto weightsStride = heads * positions;
        Primitives::gemmHalfTransposedSmall(keys + head, headDim, positions, positions, q + h * headDim, rows, width,
                                            headWeights, weightsStride);
        for (std::int64_t r = 0; r < rows; ++r) {
            auto* rowWeights = headWeights + r * weightsStride;
            for (std::int64_t t = 0; t < positions; ++t) rowWeights[t] *= scale;
            Primitives::softmax(rowWeights, positions);
        }
        // Reads the normalised weights where the softmax left them, so they must not be changed
        // before this product.
        Primitives::gemmHalfTransposedSmall(values + head, positions, headDim, headDim, headWeights, rows,
                                            weightsStride, out + h * headDim, width);
    });
}

}  // namespace Platform::ML::Ops
