#pragma once

#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Sablon/Models/DecodingOptions.hpp"

namespace Sablon {

// The temperature of every decoding attempt at a window: the options' temperature, then one
// increment more per fallback, in half precision as the sampler uses them.
std::vector<Platform::ML::Float16> fallbackTemperatures(const DecodingOptions& options);

}  // namespace Sablon
