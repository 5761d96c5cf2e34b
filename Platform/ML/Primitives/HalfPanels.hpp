#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Primitives {

// Outputs of a half-precision matrix laid out together, for the few rows of a decoder step.
inline constexpr std::int64_t halfPanelWidth = 32;

// A half-precision matrix (rows × columns, outputs × inputs) in panels of 32 rows: value c of row
// 32·p + i at [(p · columns + c) · 32 + i], rows past the last zero. A product then needs no sum
// across lanes, and each output is one running sum over the columns in order, the same on every
// instruction set.
class HalfPanels {
public:
    HalfPanels() = default;
    // From a row-major matrix.
    static HalfPanels fromRows(const Float16* values, std::int64_t rows, std::int64_t columns);

    HalfPanels(HalfPanels&&) noexcept = default;
    HalfPanels& operator=(HalfPanels&&) noexcept = default;
    HalfPanels(const HalfPanels&) = delete;
    HalfPanels& operator=(const HalfPanels&) = delete;

    std::int64_t rows() const { return rows_; }
    std::int64_t columns() const { return columns_; }
    const Float16* data() const { return values_.data(); }

    // Row r widened to single precision (columns values).
    void row(std::int64_t r, float* destination) const;

private:
    std::int64_t rows_ = 0, columns_ = 0;
    std::vector<Float16> values_;
};

// y = x · Aᵀ for up to a few rows of x (m × A.columns(), row stride ldx) into y (m × A.rows(), row
// stride ldy): each row of y is what it would be alone. The panels are shared between the worker
// pool's threads.
void gemmHalfPanels(std::int64_t m, const float* x, std::int64_t ldx, const HalfPanels& a, float* y, std::int64_t ldy);

}  // namespace Platform::ML::Primitives
