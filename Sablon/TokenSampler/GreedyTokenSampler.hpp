#pragma once

#include "Platform/ML/Float16.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"
#include "Sablon/TokenSampler/TokenSampling.hpp"

namespace Sablon {

// At temperature 0 the highest-scoring token; above it a draw among the `topK` most probable tokens
// (topK clamped to 1 … V), with uniform numbers from `uniform`. The log probability is always over the
// whole vocabulary. One sampler serves a whole attempt at a window.
class GreedyTokenSampler final : public TokenSampling {
public:
    GreedyTokenSampler(Platform::ML::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                       UniformSource uniform = systemUniform);

    // Throws ZovozazOrezi decodingFailed when every token is suppressed: nothing can be drawn then.
    SamplingResult update(std::span<const std::int64_t> tokens, const Platform::ML::MultiArray& logits,
                          std::span<const float> logProbs) override;
    SamplingResult finalize(std::span<const std::int64_t> tokens, std::span<const float> logProbs) override;

    std::optional<Platform::ML::Float16> drawTemperature() const override { return temperature_; }
    Platform::ML::Float16 temperature() const { return temperature_; }
    std::int64_t eotToken() const { return eotToken_; }
    const DecodingOptions& decodingOptions() const { return decodingOptions_; }

private:
    Platform::ML::Float16 temperature_;
    std::int64_t eotToken_;
    DecodingOptions decodingOptions_;
    UniformSource uniform_;
};

}  // namespace Sablon
