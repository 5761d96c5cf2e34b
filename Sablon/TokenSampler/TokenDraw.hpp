#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

struct DrawnToken {
    std::int64_t token = 0;
    float logProb = 0;
};

// A uniform number in [0, upperBound).
using UniformSource = std::function<float(float upperBound)>;

// One token from [1, 1, V] logits (float32 from the engine's decoder, float16 from a caller's model):
// the first largest score at temperature 0, otherwise a draw among the topK most probable (ties to the
// lower id) with the scores divided by the temperature (half-precision logits: scaled by its
// half-precision reciprocal). The log probability is that of the whole-vocabulary softmax.
// Nothing when every logit is −infinity.
std::optional<DrawnToken> drawToken(const Platform::ML::MultiArray& logits, Platform::ML::Float16 temperature,
                                    std::int64_t topK, const UniformSource& uniform);

// The `count` most probable tokens of [1, 1, V] logits, most probable first (ties to the lower
// id), each with the log probability drawToken gives at temperature 0; only open (finite) tokens, so
// none when every logit is −infinity.
std::vector<DrawnToken> mostProbableTokens(const Platform::ML::MultiArray& logits, std::int64_t count);

// The system's generator: independent, unseeded draws.
float systemUniform(float upperBound);

}  // namespace Sablon
