#pragma once

#include <cstdint>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// Whether the timestamp tokens [timeTokenBegin, V) together are more probable than the best text
// token. Half-precision logits are judged in half precision: the log-softmax is rounded to half, and
// so is the log-sum-exp over the timestamps; single-precision logits in single precision. Equal values, and two −infinities, answer false. A timestamp range that does
// not fit the logits is logged and answers false.
bool sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(const Platform::ML::MultiArray& logits,
                                                        std::int64_t timeTokenBegin);

}  // namespace Sablon
