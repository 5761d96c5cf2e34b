#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// [0, 0, t] for every token, in order: the element of token t in [1, 1, V] logits.
std::vector<Platform::ML::MultiArray::Shape> tokenIndexes(std::span<const std::int64_t> tokens);

// Writes −infinity (in the logits' precision) at every index that lies inside the logits; indexes of tokens outside the
// vocabulary (negative ids, or ids from a larger vocabulary) are skipped rather than written.
void suppressIndexes(Platform::ML::MultiArray& logits, const std::vector<Platform::ML::MultiArray::Shape>& indexes);

}  // namespace Sablon
