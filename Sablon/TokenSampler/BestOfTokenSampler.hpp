#pragma once

#include "Platform/ML/Float16.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "Sablon/TokenSampler/SequenceSearch.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

// `bestOf` independent draws at a positive temperature, as the greedy sampler draws (among the topK
// most probable tokens): the first step draws them all from the prompt's logits, then each sequence
// draws its own token until it samples the end token and becomes a candidate.
class BestOfTokenSampler final : public SequenceSearch {
public:
    BestOfTokenSampler(Platform::ML::Float16 temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                       UniformSource uniform = systemUniform);

    std::int64_t width() const override { return decodingOptions_.drawCount(); }
    std::vector<Continuation> update(std::span<const SampledSequence> live,
                                     std::span<const Platform::ML::MultiArray> logits) override;
    // Draws never stop early: decoding ends when no sequence is live.
    bool isDone() const override { return false; }
    // Every draw: the finished ones and the live ones closed with the end token.
    std::vector<SampledSequence> finalize(std::span<const SampledSequence> live) override;

    Platform::ML::Float16 drawTemperature() const override { return temperature_; }
    Platform::ML::Float16 temperature() const { return temperature_; }

private:
    Platform::ML::Float16 temperature_;
    std::int64_t eotToken_;
    DecodingOptions decodingOptions_;
    UniformSource uniform_;
    bool drawn_ = false;
    std::vector<SampledSequence> finished_;
};

}  // namespace Sablon
