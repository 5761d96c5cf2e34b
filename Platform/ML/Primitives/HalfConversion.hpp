#pragma once

#include <cstdint>

#include "Platform/ML/Float16.hpp"

namespace Platform::ML::Primitives {

void widen(const Float16* source, float* destination, std::int64_t count);
// Rounds to nearest even, as the hardware conversion does.
void narrow(const float* source, Float16* destination, std::int64_t count);

}  // namespace Platform::ML::Primitives
