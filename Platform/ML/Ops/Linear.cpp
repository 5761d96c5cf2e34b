/*
 * Computes the same product and optional bias for weights held in several forms. The float,
 * bfloat16 and int8 versions copy the bias into y first and let the product add to it, while the
 * half-precision versions run the product first and add the bias afterwards. The last overload
 * picks the version from the form the weight matrix holds.
 */
#include "Platform/ML/Ops/Linear.hpp"

#include <algorithm>

#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/HalfGemv.hpp"

namespace Platform::ML::Ops {

using Primitives::Transpose;

namespace {

void addBias(const float* bias, std::int64_t rows, std::int64_t out, float* y) {
    if (!bias) return;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t o = 0; o < out; ++o) y[r * out + o] += bias[o];
    }
}

}  // namespace

void linear(const float* x, std::int64_t rows, std::int64_t in, const float* weight, const float* bias,
            std::int64_t out, float* y) {
    if (bias) {
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t o = 0; o < out; ++o) y[r * out + o] = bias[o];
        }
    }
    // Without a bias the factor 0 makes the product overwrite y, whatever it held; with one, the
    // factor 1 keeps the bias just written.
    Primitives::gemm(Transpose::no, Transpose::yes, rows, out, in, 1.0f, x, in, weight, in, bias ? 1.0f : 0.0f, y, out);
}

void linear(const float* x, std::int64_t rows, const Primitives::BFloat16Panels& weight, const float* bias, float* y,
            std::vector<std::uint16_t>& scratch) {
    // The panels hold W transposed, so their columns are the outputs and their depth is the input
    // width, also used as the row stride of x.
    const auto out = weight.columns();
    if (bias) {
        for (std::int64_t r = 0; r < rows; ++r) std::copy_n(bias, out, y + r * out);
    }
    Primitives::gemmBFloat16(rows, x, weight.depth(), weight, y, out, bias != nullptr, scratch);
}

void linear(const float* x, std::int64_t rows, std::int64_t in, const Float16* weight, const float* bias,
            std::int64_t out, float* y) {
    Primitives::gemmHalfSmall(weight, out, in, in, x, rows, in, y, out);
    addBias(bias, rows, out, y);
}

void linear(const float* x, std::int64_t rows, const Primitives::Int8Matrix& weight, const float* bias, float* y,
            Primitives::Int8Activations& scratch) {
    // Int8Matrix keeps W as out × in, so the output width is its row count, unlike the panels
    // above.
    const auto out = weight.rows();
    if (bias) {
        for (std::int64_t r = 0; r < rows; ++r) std::copy_n(bias, out, y + r * out);
    }
    Primitives::gemmInt8(rows, x, weight.columns(), weight, y, out, bias != nullptr, scratch);
}

void linear(const float* x, std::int64_t rows, const WeightMatrix& weight, const float* bias, float* y,
            Primitives::Int8Activations& scratch) {
    // Int8 takes precedence if several forms are present, and is the only one here that uses
    // `scratch`.
    if (weight.int8) {
        linear(x, rows, *weight.int8, bias, y, scratch);
        return;
    }
    if (weight.panels) {
        Primitives::gemmHalfPanels(rows, x, weight.columns, *weight.panels, y, weight.rows);
        addBias(bias, rows, weight.rows, y);
        return;
    }
    linear(x, rows, weight.columns, weight.halves.data(), bias, weight.rows, y);
}

}  // namespace Platform::ML::Ops
