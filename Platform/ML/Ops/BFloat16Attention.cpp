/*
 * Packs every head's keys and values into bfloat16 panels first, then lets the pool's parts draw
 * (head, query block) tasks from a shared counter. A task rounds its queries, multiplies them with
 * the keys, scales and normalises the scores, rounds those and multiplies them with the values
 * into its own piece of the output. The packed panels are only read during the tasks, while each
 * part writes its own block memory. The scratch must therefore not be shared by calls running at
 * the same time.
 */
#include "Platform/ML/Ops/BFloat16Attention.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Ops {

namespace {

// Query rows per task: whole row groups of the product kernel, and 96 rows of 1500 scores (576 KB)
// stay in a core's L2 cache.
constexpr std::int64_t blockRows = 96;

// Bfloat16 products consume the depth in pairs, so an odd depth gets one extra slot: 5 becomes 6,
// 1500 stays.
std::int64_t even(std::int64_t count) { return (count + 1) / 2 * 2; }

// Only ever grows, so calls with differing shapes do not keep resizing the buffer; the contents
// beyond the current use are stale.
void resize(std::vector<std::uint16_t>& values, std::int64_t count) {
    values.resize(std::max(values.size(), static_cast<std::size_t>(count)));
}

// Every head's keys (as Kᵀ) and values, once per call, shared by all its blocks.
void packHeads(const AttentionShape& shape, const float* k, std::int64_t ldk, const float* v, std::int64_t ldv,
               BFloat16AttentionScratch& scratch) {
    // Sized before the parallel part, so that each part fills an element that no longer moves.
    scratch.keys.resize(static_cast<std::size_t>(shape.heads));
    scratch.values.resize(static_cast<std::size_t>(shape.heads));
    // Even parts pack keys and odd parts values: part 5 packs the values of head 2.
    Primitives::WorkerPool::current().parallelFor(2 * shape.heads, [&](std::int64_t part) {
        const auto head = part / 2;
        const auto column = head * shape.headDim;
        if (part % 2 == 0) {
            scratch.keys[static_cast<std::size_t>(head)].assignTransposed(k + column, shape.keys, shape.headDim, ldk);
        } else {
            scratch.values[static_cast<std::size_t>(head)].assign(v + column, shape.keys, shape.headDim, ldv);
        }
    });
}

}  // namespace

void attentionBFloat16(const AttentionShape& shape, const float* q, std::int64_t ldq, const float* k, std::int64_t ldk,
                       const float* v, std::int64_t ldv, float* out, std::int64_t ldo,
                       BFloat16AttentionScratch& scratch) {
    if (!Primitives::bfloat16ProductsAvailable()) throw std::logic_error("bfloat16 attention needs AVX512-BF16");
    const auto& kernels = Primitives::activeKernels();
    // Has to come before the tasks, since any part may take a block of any head.
    packHeads(shape, k, ldk, v, ldv, scratch);

    auto& pool = Primitives::WorkerPool::current();
    scratch.blocks.resize(static_cast<std::size_t>(pool.threadCount()));
    const auto queryDepth = even(shape.headDim);
    const auto keyDepth = even(shape.keys);
    const float scale = 1.0f / std::sqrt(static_cast<float>(shape.headDim));
    // 1500 queries make 16 blocks, the last of 60 rows. With no queries there are no tasks, and
    // the divisions by this count below are never reached.
    const auto blocksPerHead = (shape.queries + blockRows - 1) / blockRows;
    const auto tasks = shape.heads * blocksPerHead;
    std::atomic<std::int64_t> nextTask{0};
    // One part per thread, each with its own block memory, taking (head, block) tasks as they come.
    pool.parallelFor(pool.threadCount(), [&](std::int64_t part) {
        auto& block = scratch.blocks[static_cast<std::size_t>(part)];
        resize(block.queries, blockRows * queryDepth);
        resize(block.probabilities, blockRows * keyDepth);
        block.scores.resize(std::max(block.scores.size(), static_cast<std::size_t>(blockRows * shape.keys)));
        // The atomic increment hands each task to exactly one part. With 16 blocks per head, task
        // 17 is head 1 from row 96.
        for (auto task = nextTask++; task < tasks; task = nextTask++) {
            const auto head = task / blocksPerHead;
            const auto first = task % blocksPerHead * blockRows;
            const auto rows = std::min(blockRows, shape.queries - first);
            const auto column = head * shape.headDim;
            const auto& keys = scratch.keys[static_cast<std::size_t>(head)];
            const auto& values = scratch.values[static_cast<std::size_t>(head)];

            kernels.packBFloat16Rows(q + first * ldq + column, rows, shape.headDim, ldq, block.queries.data(),
                                     queryDepth);
            kernels.multiplyBFloat16(block.queries.data(), rows, queryDepth, keys.data(), shape.keys,
                                     block.scores.data(), shape.keys, false);
            // The product takes no scale factor, so the scores are scaled here, before the
            // softmax.
            for (std::int64_t r = 0; r < rows; ++r) {
                auto* row = block.scores.data() + r * shape.keys;
                for (std::int64_t j = 0; j < shape.keys; ++j) row[j] *= scale;
                kernels.softmax(row, shape.keys);
            }
            // The probabilities become the left operand of the second product, so they too are
            // rounded to bfloat16 and laid out in rows of the even keyDepth.
            kernels.packBFloat16Rows(block.scores.data(), rows, shape.keys, shape.keys, block.probabilities.data(),
                                     keyDepth);
            kernels.multiplyBFloat16(block.probabilities.data(), rows, keyDepth, values.data(), shape.headDim,
                                     out + first * ldo + column, ldo, false);
        }
    });
}

}  // namespace Platform::ML::Ops
