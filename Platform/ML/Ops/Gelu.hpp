#pragma once

#include <cstdint>

namespace Platform::ML::Ops {

// GELU in its exact form, x · (1 + erf(x / √2)) / 2, in place.
void gelu(float* values, std::int64_t count);

}  // namespace Platform::ML::Ops
