#pragma once

#include <cstdint>

namespace Platform::ML::Primitives {

// Element-wise e^x, within 2 ulp of the exact value; below -87 the result is exactly 0 (so that masks
// of -10000 added to attention scores drop positions entirely). `values` may be both input and output.
void exponential(const float* values, float* results, std::int64_t count);

// One row's softmax in place: e^(x - max) over their sum, with the exponential above.
void softmax(float* values, std::int64_t count);

// Element-wise erf(x), absolute error below 2e-7.
void errorFunction(const float* values, float* results, std::int64_t count);

}  // namespace Platform::ML::Primitives
