#include "Platform/ML/Primitives/HalfGemv.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

// From this many weights on, a product is cut into a few parts per thread so that a slow thread does
// not hold the rest; smaller ones into one part per thread.
constexpr std::int64_t finelySplitWeights = 1 << 20;

// Calls `kernel(first, count)` on parts of the rows of A, shared between the pool's threads.
template <typename Kernel>
void splitRows(std::int64_t rows, std::int64_t columns, const Kernel& kernel) {
    auto& pool = WorkerPool::current();
    // Every product is shared: a step is a chain of them, and one left on one thread idles the rest.
    const std::int64_t parts = (rows * columns >= finelySplitWeights ? 4 : 1) * pool.threadCount();
    const std::int64_t partRows = (rows + parts - 1) / parts;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(rows, part * partRows);
        kernel(first, std::min(rows, first + partRows) - first);
    });
}

}  // namespace

void gemvHalf(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x, float* y) {
    const auto kernel = activeKernels().gemvHalf;
    splitRows(rows, columns, [&](std::int64_t first, std::int64_t count) {
        kernel(a + first * lda, count, columns, lda, x, y + first);
    });
}

void gemmHalfSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                   std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    const auto kernel = activeKernels().gemmHalfSmall;
    splitRows(rows, columns, [&](std::int64_t first, std::int64_t count) {
        for (std::int64_t r = 0; r < xRows; r += smallGemmRows) {
            kernel(a + first * lda, count, columns, lda, x + r * ldx, std::min(smallGemmRows, xRows - r), ldx,
                   y + r * ldy + first, ldy);
        }
    });
}

void gemvHalfSingleThreaded(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                            const float* x, float* y) {
    activeKernels().gemvHalf(a, rows, columns, lda, x, y);
}

void gemvHalfTransposed(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda, const float* x,
                        float* y) {
    activeKernels().gemmHalfTransposedSmall(a, rows, columns, lda, x, 1, 0, y, 0);
}

void gemmHalfTransposedSmall(const Float16* a, std::int64_t rows, std::int64_t columns, std::int64_t lda,
                             const float* x, std::int64_t xRows, std::int64_t ldx, float* y, std::int64_t ldy) {
    activeKernels().gemmHalfTransposedSmall(a, rows, columns, lda, x, xRows, ldx, y, ldy);
}

}  // namespace Platform::ML::Primitives
