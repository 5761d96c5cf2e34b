#pragma once

#include <span>

namespace Sablon {

// Root mean square of the samples; 0 for none.
float rootMeanSquare(std::span<const float> samples);

// The largest absolute sample; 0 for none.
float maximumMagnitude(std::span<const float> samples);

// The smallest absolute sample; 0 for none.
float minimumMagnitude(std::span<const float> samples);

}  // namespace Sablon
