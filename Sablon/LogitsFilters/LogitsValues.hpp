#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// One step's logits in single precision: the engine's own (float32) as they are, a caller's model's
// half-precision ones widened into `scratch`. Throws std::logic_error for another element type.
std::span<const float> singlePrecisionLogits(const Platform::ML::MultiArray& logits, std::vector<float>& scratch);

// Whether the logits are half precision, as the model interface gives them: rules the Part states in
// half precision round there.
bool isHalfPrecision(const Platform::ML::MultiArray& logits);

// Writes −infinity over tokens [begin, end) of [1, 1, V] logits in their own precision, clipped to V.
void suppressTokenRange(Platform::ML::MultiArray& logits, std::int64_t begin, std::int64_t end);

}  // namespace Sablon
