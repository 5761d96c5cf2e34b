#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Primitives {

// The right-hand matrix B (depth × columns) of a bfloat16 product, converted and laid out once: column
// panels in which each lane holds two neighbouring depths, the operand order of the dot-product
// instruction. Padding (odd depth, columns short of a panel) is zero.
class BFloat16Panels {
public:
    BFloat16Panels() = default;

    // B = Wᵀ for a row-major half-precision W (columns × depth), as a linear layer's weights are stored.
    static BFloat16Panels fromTransposedHalves(const Float16* w, std::int64_t columns, std::int64_t depth);
    // B[k][n] = b[k · depthStride + n · columnStride].
    static BFloat16Panels fromFloats(const float* b, std::int64_t depth, std::int64_t columns, std::int64_t depthStride,
                                     std::int64_t columnStride);

    // Repacks this object, keeping its storage, from single-precision X with the vectorised packers
    // (AVX512-BF16 only): B = X for X depth × columns (row stride ldx), or B = Xᵀ for X columns × depth.
    void assign(const float* x, std::int64_t depth, std::int64_t columns, std::int64_t ldx);
    void assignTransposed(const float* x, std::int64_t columns, std::int64_t depth, std::int64_t ldx);

    std::int64_t depth() const { return depth_; }
    std::int64_t columns() const { return columns_; }
    std::int64_t packedDepth() const { return (depth_ + 1) / 2 * 2; }
    const std::uint16_t* data() const { return values_.data(); }

    // Columns per panel.
    static constexpr std::int64_t panelWidth = 32;

private:
    BFloat16Panels(std::int64_t depth, std::int64_t columns);
    void set(std::int64_t k, std::int64_t n, float value);
    void reshape(std::int64_t depth, std::int64_t columns);

    std::int64_t depth_ = 0, columns_ = 0;
    std::vector<std::uint16_t> values_;
};

// Whether this processor multiplies bfloat16 (AVX512-BF16); gemmBFloat16 needs it.
bool bfloat16ProductsAvailable();

// C = A · B, or C += A · B with `accumulate`, for a single-precision A (m × depth, row stride lda)
// rounded to bfloat16 here; the sums are single precision. The rows are shared between the worker
// pool's threads. `scratch` keeps the rounded A between calls.
void gemmBFloat16(std::int64_t m, const float* a, std::int64_t lda, const BFloat16Panels& b, float* c, std::int64_t ldc,
                  bool accumulate, std::vector<std::uint16_t>& scratch);

}  // namespace Platform::ML::Primitives
