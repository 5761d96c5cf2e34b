#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Primitives {

// A row-major matrix of int8 with one symmetric scale per row: row r stands for scales[r] · values[r],
// each row's scale its largest magnitude over 127. The products also need each row's sum of values.
class Int8Matrix {
public:
    Int8Matrix() = default;
    // Rounded from a row-major half-precision matrix (rows × columns).
    static Int8Matrix fromHalves(const Float16* values, std::int64_t rows, std::int64_t columns);
    // Values and scales rounded before (an int8 weights file); the values are copied.
    static Int8Matrix fromRounded(std::span<const std::int8_t> values, std::vector<float> scales, std::int64_t columns);
    // The rows of several matrices of the same width, one after another.
    static Int8Matrix stacked(const std::vector<const Int8Matrix*>& matrices);

    Int8Matrix(Int8Matrix&&) noexcept = default;
    Int8Matrix& operator=(Int8Matrix&&) noexcept = default;
    Int8Matrix(const Int8Matrix&) = delete;
    Int8Matrix& operator=(const Int8Matrix&) = delete;

    std::int64_t rows() const { return rows_; }
    std::int64_t columns() const { return columns_; }
    const std::int8_t* data() const { return values_.data(); }
    const float* scales() const { return scales_.data(); }
    const std::int32_t* sums() const { return sums_.data(); }
    std::span<const std::int8_t> values() const { return values_; }
    std::span<const float> scaleValues() const { return scales_; }
    // Bytes held: values, scales and sums.
    std::int64_t bytes() const;

    // Row r widened back to single precision (columns values), packed or not.
    void row(std::int64_t r, float* destination) const;

    // Lays the values out once in panels of 32 rows, four neighbouring depths to a lane, where the
    // processor has a kernel for that layout (AVX512-VNNI): products then need no sums across lanes,
    // for any number of rows. The row-major values are let go; the matrix then serves gemmInt8 and row.
    void pack();
    bool packed() const { return !panels_.empty(); }
    const std::int8_t* panels() const { return panels_.data(); }
    std::int64_t packedDepth() const { return packedDepth_; }

private:
    std::int64_t rows_ = 0, columns_ = 0;
    std::vector<std::int8_t> values_;
    std::vector<float> scales_;
    std::vector<std::int32_t> sums_;
    std::vector<std::int8_t> panels_;
    std::int64_t packedDepth_ = 0;
};

// The rows of x rounded to int8, kept between products.
struct Int8Activations {
    std::vector<std::uint8_t> values;
    std::vector<float> scales;
};

// y = x · Aᵀ, or y += x · Aᵀ with `accumulate`, for single-precision x (m × A.columns(), row stride
// ldx) whose rows are rounded to int8 here, each with its own scale; y is m × A.rows() (row stride ldy)
// in single precision. The work is shared between the worker pool's threads: by rows of A for the few
// rows of a decoder step, by rows of x otherwise.
void gemmInt8(std::int64_t m, const float* x, std::int64_t ldx, const Int8Matrix& a, float* y, std::int64_t ldy,
              bool accumulate, Int8Activations& scratch);

}  // namespace Platform::ML::Primitives
