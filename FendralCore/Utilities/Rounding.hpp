#pragma once

#include <cmath>

namespace FendralCore {

// Rounds to the given number of decimal places, halves away from zero, in single precision.
inline float rounded(float value, int places) {
    const float divisor = std::pow(10.0f, static_cast<float>(places));
    return std::round(value * divisor) / divisor;
}

}  // namespace FendralCore
