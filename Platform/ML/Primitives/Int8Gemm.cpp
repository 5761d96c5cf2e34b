#include "Platform/ML/Primitives/Int8Gemm.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"

namespace Platform::ML::Primitives {

namespace {

// Rows of x per task when x is split: enough to keep a thread busy on a block of A, few enough that
// their rounded values stay in the second-level cache.
constexpr std::int64_t blockRows = 96;
// Up to this many rows of x, A is split instead: a decoder step's product reads A once.
constexpr std::int64_t fewRows = 8;

}  // namespace

Int8Matrix Int8Matrix::fromHalves(const Float16* values, std::int64_t rows, std::int64_t columns) {
    Int8Matrix matrix;
    matrix.rows_ = rows;
    matrix.columns_ = columns;
    matrix.values_.resize(static_cast<std::size_t>(rows * columns));
    matrix.scales_.resize(static_cast<std::size_t>(rows));
    matrix.sums_.resize(static_cast<std::size_t>(rows));
    std::vector<float> row(static_cast<std::size_t>(columns));
    for (std::int64_t r = 0; r < rows; ++r) {
        widen(values + r * columns, row.data(), columns);
        float maximum = 0.0f;
        for (const auto value : row) maximum = std::max(maximum, std::abs(value));
        const float inverse = maximum > 0.0f ? 127.0f / maximum : 0.0f;
        auto* out = matrix.values_.data() + r * columns;
        std::int32_t sum = 0;
        for (std::int64_t c = 0; c < columns; ++c) {
            out[c] = static_cast<std::int8_t>(std::clamp(std::nearbyint(row[c] * inverse), -127.0f, 127.0f));
            sum += out[c];
        }
        matrix.scales_[r] = maximum / 127.0f;
        matrix.sums_[r] = sum;
    }
    return matrix;
}

Int8Matrix Int8Matrix::fromRounded(std::span<const std::int8_t> values, std::vector<float> scales,
                                   std::int64_t columns) {
    Int8Matrix matrix;
    matrix.rows_ = static_cast<std::int64_t>(scales.size());
    matrix.columns_ = columns;
    matrix.values_.assign(values.begin(), values.end());
    matrix.scales_ = std::move(scales);
    matrix.sums_.resize(matrix.scales_.size());
    for (std::int64_t r = 0; r < matrix.rows_; ++r) {
        const auto* row = matrix.values_.data() + r * columns;
        matrix.sums_[r] = std::accumulate(row, row + columns, std::int32_t{0});
    }
    return matrix;
}

Int8Matrix Int8Matrix::stacked(const std::vector<const Int8Matrix*>& matrices) {
    Int8Matrix matrix;
    matrix.columns_ = matrices.front()->columns_;
    for (const auto* part : matrices) {
        matrix.rows_ += part->rows_;
        matrix.values_.insert(matrix.values_.end(), part->values_.begin(), part->values_.end());
        matrix.scales_.insert(matrix.scales_.end(), part->scales_.begin(), part->scales_.end());
        matrix.sums_.insert(matrix.sums_.end(), part->sums_.begin(), part->sums_.end());
    }
    return matrix;
}

std::int64_t Int8Matrix::bytes() const {
    return rows_ * columns_ + rows_ * static_cast<std::int64_t>(sizeof(float) + sizeof(std::int32_t));
}

namespace {

constexpr std::int64_t panelWidth = 32;

// Where value (r, c) of a packed matrix lies.
std::int64_t packedIndex(std::int64_t r, std::int64_t c, std::int64_t packedDepth) {
    return r / panelWidth * panelWidth * packedDepth + (c / 4 * panelWidth + r % panelWidth) * 4 + c % 4;
}

}  // namespace

void Int8Matrix::row(std::int64_t r, float* destination) const {
    for (std::int64_t c = 0; c < columns_; ++c) {
        const auto value = packed() ? panels_[packedIndex(r, c, packedDepth_)] : values_[r * columns_ + c];
        destination[c] = scales_[r] * static_cast<float>(value);
    }
}

void Int8Matrix::pack() {
    if (!activeKernels().multiplyInt8Panels || packed()) return;
    packedDepth_ = (columns_ + 3) / 4 * 4;
    panels_.assign(static_cast<std::size_t>((rows_ + panelWidth - 1) / panelWidth * panelWidth * packedDepth_), 0);
    for (std::int64_t r = 0; r < rows_; ++r) {
        for (std::int64_t c = 0; c < columns_; ++c) {
            panels_[packedIndex(r, c, packedDepth_)] = values_[static_cast<std::size_t>(r * columns_ + c)];
        }
    }
    values_ = std::vector<std::int8_t>();  // assigning {} would keep the capacity
}

namespace {

// A few rows against packed panels, rounded once: the panels between the threads, a few parts each so
// that a slow thread does not hold the rest.
void gemmPackedFewRows(std::int64_t m, const float* x, std::int64_t ldx, const Int8Matrix& a, float* y,
                       std::int64_t ldy, bool accumulate, Int8Activations& scratch) {
    const auto& kernels = activeKernels();
    const auto packedDepth = a.packedDepth();
    // Whole groups of rows: the kernel reads them so. Depths past the columns meet zero weights; they
    // are set all the same.
    constexpr std::int64_t groupRows = 16;
    scratch.values.assign(static_cast<std::size_t>((m + groupRows - 1) / groupRows * groupRows * packedDepth), 128);
    scratch.scales.resize(static_cast<std::size_t>(m));
    kernels.quantizeRows(x, m, a.columns(), ldx, scratch.values.data(), packedDepth, scratch.scales.data());
    auto& pool = WorkerPool::current();
    const auto panels = (a.rows() + panelWidth - 1) / panelWidth;
    const auto parts = std::min<std::int64_t>(panels, 4 * pool.threadCount());
    const auto partRows = (panels + parts - 1) / parts * panelWidth;
    pool.parallelFor(parts, [&](std::int64_t part) {
        const auto first = std::min(a.rows(), part * partRows);
        const auto rows = std::min(a.rows(), first + partRows) - first;
        if (rows == 0) return;
        kernels.multiplyInt8Panels(scratch.values.data(), m, packedDepth, scratch.scales.data(),
                                   a.panels() + first * packedDepth, a.scales() + first, a.sums() + first, rows,
                                   y + first, ldy, accumulate);
    });
}

// Many rows against packed panels: blocks of rows of x between the threads, each rounded by its task.
void gemmPacked(std::int64_t m, const float* x, std::int64_t ldx, const Int8Matrix& a, float* y, std::int64_t ldy,
                bool accumulate, Int8Activations& scratch) {
    if (m <= fewRows) {
        gemmPackedFewRows(m, x, ldx, a, y, ldy, accumulate, scratch);
        return;
    }
    const auto& kernels = activeKernels();
    const auto packedDepth = a.packedDepth();
    const auto blocks = (m + blockRows - 1) / blockRows;
    // Whole blocks: the kernel reads rows in groups. Depths past the columns meet zero weights.
    scratch.values.resize(static_cast<std::size_t>(blocks * blockRows * packedDepth));
    if (packedDepth != a.columns()) std::fill(scratch.values.begin(), scratch.values.end(), 128);
    scratch.scales.resize(static_cast<std::size_t>(blocks * blockRows));
    WorkerPool::current().parallelFor(blocks, [&](std::int64_t block) {
        const auto first = block * blockRows;
        const auto rows = std::min(blockRows, m - first);
        auto* quantized = scratch.values.data() + first * packedDepth;
        auto* scales = scratch.scales.data() + first;
        kernels.quantizeRows(x + first * ldx, rows, a.columns(), ldx, quantized, packedDepth, scales);
        kernels.multiplyInt8Panels(quantized, rows, packedDepth, scales, a.panels(), a.scales(), a.sums(), a.rows(),
                                   y + first * ldy, ldy, accumulate);
    });
}

}  // namespace

void gemmInt8(std::int64_t m, const float* x, std::int64_t ldx, const Int8Matrix& a, float* y, std::int64_t ldy,
              bool accumulate, Int8Activations& scratch) {
    if (a.packed()) {
        gemmPacked(m, x, ldx, a, y, ldy, accumulate, scratch);
        return;
    }
    const auto& kernels = activeKernels();
    const auto depth = a.columns();
    scratch.values.resize(static_cast<std::size_t>(m * depth));
    scratch.scales.resize(static_cast<std::size_t>(m));
    auto& pool = WorkerPool::current();
    if (m <= fewRows) {
        kernels.quantizeRows(x, m, depth, ldx, scratch.values.data(), depth, scratch.scales.data());
        // Parts of whole groups of four rows, a few per thread so that a slow thread does not hold the rest.
        const std::int64_t parts = 4 * pool.threadCount();
        const std::int64_t partRows = ((a.rows() + parts - 1) / parts + 3) / 4 * 4;
        pool.parallelFor(parts, [&](std::int64_t part) {
            const auto first = std::min(a.rows(), part * partRows);
            const auto rows = std::min(a.rows(), first + partRows) - first;
            if (rows == 0) return;
            kernels.multiplyInt8(a.data() + first * depth, rows, depth, depth, a.scales() + first, a.sums() + first,
                                 scratch.values.data(), m, depth, scratch.scales.data(), y + first, ldy, accumulate);
        });
        return;
    }
    const auto blocks = (m + blockRows - 1) / blockRows;
    pool.parallelFor(blocks, [&](std::int64_t block) {
        const auto first = block * blockRows;
        const auto rows = std::min(blockRows, m - first);
        auto* quantized = scratch.values.data() + first * depth;
        auto* scales = scratch.scales.data() + first;
        kernels.quantizeRows(x + first * ldx, rows, depth, ldx, quantized, depth, scales);
        kernels.multiplyInt8(a.data(), a.rows(), depth, depth, a.scales(), a.sums(), quantized, rows, depth, scales,
                             y + first * ldy, ldy, accumulate);
    });
}

}  // namespace Platform::ML::Primitives
