#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Ops {

// out = tokens[token] + positions[position]: rows of `width` half-precision values.
void embedding(const Float16* tokens, const Float16* positions, std::int64_t width, std::int64_t token,
               std::int64_t position, float* out);

}  // namespace Platform::ML::Ops
