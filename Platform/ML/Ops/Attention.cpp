/*
 * Runs attention one head after another, and within a head one block of query rows after another.
 * Each block goes through the score product, the row softmax and the product with the values
 * before the next block overwrites the same score buffer. Heads are reached by a column offset
 * into the shared row-major matrices, so nothing is copied to separate them.
 */
#include "Platform/ML/Ops/Attention.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/ML/Ops/Softmax.hpp"
#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Ops {

using Primitives::Transpose;

namespace {

// The score matrix is large enough to share between the threads.
void softmaxRows(float* scores, std::int64_t rows, std::int64_t width) {
    auto& pool = Primitives::WorkerPool::current();
    const std::int64_t parts = 4 * pool.threadCount();
    // Rounded up, so late parts may be empty: 10 rows in 16 parts gives one row each, and parts 10
    // to 15 start at row 10 with zero rows.
    const std::int64_t partRows = (rows + parts - 1) / parts;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(rows, part * partRows);
        softmax(scores + first * width, std::min(partRows, rows - first), width);
    });
}

// Query rows taken at a time: a block's scores stay a few megabytes whatever the sequence's length.
constexpr std::int64_t queryBlock = 256;

}  // namespace

void attention(const AttentionShape& shape, const float* q, std::int64_t ldq, const float* k, std::int64_t ldk,
               const float* v, std::int64_t ldv, float* out, std::int64_t ldo, std::vector<float>& scores) {
    // Sized for the largest block; 600 queries run as 256, 256 and 88 rows, the last using only
    // the front.
    scores.resize(static_cast<std::size_t>(std::min(shape.queries, queryBlock) * shape.keys));
    const float scale = 1.0f / std::sqrt(static_cast<float>(shape.headDim));
    for (std::int64_t h = 0; h < shape.heads; ++h) {
        const auto column = h * shape.headDim;
        for (std::int64_t first = 0; first < shape.queries; first += queryBlock) {
            const auto rows = std::min(queryBlock, shape.queries - first);
            // The 1/√headDim factor goes in with the product, so the softmax sees scaled scores;
            // the 0.0f makes the product replace the previous block's scores.
            Primitives::gemm(Transpose::no, Transpose::yes, rows, shape.keys, shape.headDim, scale,
                             q + first * ldq + column, ldq, k + column, ldk, 0.0f, scores.data(), shape.keys);
            softmaxRows(scores.data(), rows, shape.keys);
            Primitives::gemm(Transpose::no, Transpose::no, rows, shape.headDim, shape.keys, 1.0f, scores.data(),
                             shape.keys, v + column, ldv, 0.0f, out + first * ldo + column, ldo);
        }
    }
}

}  // namespace Platform::ML::Ops
