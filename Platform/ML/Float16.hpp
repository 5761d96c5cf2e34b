#pragma once

namespace Platform::ML {

// Half-precision storage type; arithmetic is done in single precision after widening.
using Float16 = _Float16;

}  // namespace Platform::ML
