#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Ops/WeightMatrix.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace Platform::ML::Ops {

// y[r] = W · x[r] + b for `rows` rows at once: x is rows × in, W is out × in (the checkpoint layout),
// y is rows × out. `bias` may be null.
void linear(const float* x, std::int64_t rows, std::int64_t in, const float* weight, const float* bias,
            std::int64_t out, float* y);

// The same with W converted once for bfloat16 products (B = Wᵀ); `scratch` keeps the rounded rows of x.
void linear(const float* x, std::int64_t rows, const Primitives::BFloat16Panels& weight, const float* bias, float* y,
            std::vector<std::uint16_t>& scratch);

// The same for half-precision W (out × in) and a few rows, as a decoder step has one per sequence: W is
// read once for every eight rows, and each row's result does not depend on the others.
void linear(const float* x, std::int64_t rows, std::int64_t in, const Float16* weight, const float* bias,
            std::int64_t out, float* y);

// The same with W rounded to int8 (a scale per output row); the rows of x are rounded to int8 here, each
// with its own scale, into `scratch`.
void linear(const float* x, std::int64_t rows, const Primitives::Int8Matrix& weight, const float* bias, float* y,
            Primitives::Int8Activations& scratch);

// y[r] = W · x[r] + b for the few rows of a decoder step, in whichever form W is held.
void linear(const float* x, std::int64_t rows, const WeightMatrix& weight, const float* bias, float* y,
            Primitives::Int8Activations& scratch);

}  // namespace Platform::ML::Ops
