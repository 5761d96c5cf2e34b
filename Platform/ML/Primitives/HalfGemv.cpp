#include "Platform/ML/Primitives/HalfGemv.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

// From this many weights on, a product is cut into a few parts per thread so that a slow thread does
// not hold the rest; smaller ones into one part per thread.
constexpr std::int64_t finelySplitWeights = 1 << 20;

}  // namespace

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    const auto kernel = bestKernels().gemvHalf;
    auto& pool = WorkerPool::shared();
    // Every product is shared: a step is a chain of them, and one left on one thread idles the rest.
    const std::int64_t parts = (rows * columns >= finelySplitWeights ? 4 : 1) * pool.threadCount();
    const std::int64_t partRows = (rows + parts - 1) / parts;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(rows, part * partRows);
        kernel(a + first * lda, std::min(rows, first + partRows) - first, columns, lda, x, y + first);
    });
}

void gemvHalfSingleThreaded(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                            const float* x, float* y) {
    bestKernels().gemvHalf(a, rows, columns, lda, x, y);
}

void gemvHalfTransposed(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                        float* y) {
    bestKernels().gemvHalfTransposed(a, rows, columns, lda, x, y);
}

}  // namespace Platform::ML::Primitives
