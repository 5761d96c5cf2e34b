#pragma once

#include <optional>
#include <span>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/TokenSampler/SamplingResult.hpp"

namespace Sablon {

// Turns one step's filtered logits into the next token, and closes a finished sequence.
class TokenSampling {
public:
    virtual ~TokenSampling() = default;

    // The lists with the drawn token and its log probability appended; the inputs are not changed.
    virtual SamplingResult update(std::span<const std::int64_t> tokens, const Platform::ML::MultiArray& logits,
                                  std::span<const float> logProbs) = 0;
    // The lists ending in the end token (appended with log probability 0 when missing), completed.
    virtual SamplingResult finalize(std::span<const std::int64_t> tokens, std::span<const float> logProbs) = 0;
    // The temperature the draws are made at, which a result reports; absent when the sampler does not
    // say (the options' temperature is reported then).
    virtual std::optional<Platform::ML::Float16> drawTemperature() const { return std::nullopt; }
};

}  // namespace Sablon
