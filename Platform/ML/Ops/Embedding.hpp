#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Ops/WeightMatrix.hpp"

namespace Platform::ML::Ops {

// out = tokens[token] + positions[position]: rows of `width` half-precision values.
void embedding(const Float16* tokens, const Float16* positions, std::int64_t width, std::int64_t token,
               std::int64_t position, float* out);

// The same from a token table held as a weight matrix (vocabulary × width), in whichever form.
void embedding(const WeightMatrix& tokens, const Float16* positions, std::int64_t token, std::int64_t position,
               float* out);

}  // namespace Platform::ML::Ops
