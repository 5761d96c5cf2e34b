/*
 * Repacks a row-major half-precision matrix into interleaved panels, reads single rows back out,
 * and multiplies rows of x by the packed matrix. fromRows and row compute the same panel offset,
 * and gemmHalfPanels relies on the same layout to find where a part starts, so a change to it must
 * touch all three.
 */
#include "Platform/ML/Primitives/HalfPanels.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

HalfPanels HalfPanels::fromRows(const Float16* values, std::int64_t rows, std::int64_t columns) {
    HalfPanels matrix;
    matrix.rows_ = rows;
    matrix.columns_ = columns;
    const auto panels = (rows + halfPanelWidth - 1) / halfPanelWidth;
    matrix.values_.assign(static_cast<std::size_t>(panels * halfPanelWidth * columns), Float16(0.0f));
    for (std::int64_t r = 0; r < rows; ++r) {
        // With 10 columns, row 37 lies in the panel starting at 37 / 32 * 32 * 10 = 320, lane 5:
        // its values are at 325, 357, 389 and so on.
        auto* panel = matrix.values_.data() + r / halfPanelWidth * halfPanelWidth * columns + r % halfPanelWidth;
        for (std::int64_t c = 0; c < columns; ++c) panel[c * halfPanelWidth] = values[r * columns + c];
    }
    return matrix;
}

void HalfPanels::row(std::int64_t r, float* destination) const {
    const auto* panel = values_.data() + r / halfPanelWidth * halfPanelWidth * columns_ + r % halfPanelWidth;
    for (std::int64_t c = 0; c < columns_; ++c) destination[c] = static_cast<float>(panel[c * halfPanelWidth]);
}

void gemmHalfPanels(std::int64_t m, const float* x, std::int64_t ldx, const HalfPanels& a, float* y, std::int64_t ldy) {
    const auto kernel = activeKernels().multiplyHalfPanels;
    auto& pool = WorkerPool::current();
    const auto panels = (a.rows() + halfPanelWidth - 1) / halfPanelWidth;
    // A few parts per thread, so that a slow thread does not hold the rest.
    const auto parts = std::min<std::int64_t>(panels, 4 * pool.threadCount());
    // Rounding up can leave the last parts empty: 9 panels in 8 parts give 2 each, so parts 5 to 7
    // clamp to no rows and return.
    const auto partPanels = (panels + parts - 1) / parts;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(a.rows(), part * partPanels * halfPanelWidth);
        const auto rows = std::min(a.rows(), first + partPanels * halfPanelWidth) - first;
        if (rows == 0) return;
        for (std::int64_t r = 0; r < m; r += smallGemmRows) {
            kernel(a.data() + first * a.columns(), rows, a.columns(), x + r * ldx, std::min(smallGemmRows, m - r), ldx,
                   y + r * ldy + first, ldy);
        }
    });
}

}  // namespace Platform::ML::Primitives
