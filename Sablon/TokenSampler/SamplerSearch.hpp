#pragma once

#include <optional>

#include "Sablon/TokenSampler/SequenceSearch.hpp"
#include "Sablon/TokenSampler/TokenSampling.hpp"

namespace Sablon {

// A sampler's draws followed as a search of width one: the greedy loop is the search loop with one row.
// A sequence that draws the end token is the candidate as it was, without the end token: the sampler's
// own finalize closes it, as it closes a sequence cut short, and the end token's log probability is
// kept apart.
class SamplerSearch final : public SequenceSearch {
public:
    explicit SamplerSearch(TokenSampling& sampler);

    std::int64_t width() const override { return 1; }
    // Draws from the first sequence's logits; nothing continues once the end token is drawn.
    std::vector<Continuation> update(std::span<const SampledSequence> live,
                                     std::span<const Platform::ML::MultiArray> logits) override;
    Platform::ML::Float16 drawTemperature() const override;
    bool isDone() const override { return ended_.has_value(); }
    // The sequence that drew the end token, or else the live ones as they are.
    std::vector<SampledSequence> finalize(std::span<const SampledSequence> live) override;

    // The log probability of the last token drawn, the end token included.
    float lastLogProb() const { return lastLogProb_; }
    // The end token's log probability, once drawn.
    std::optional<float> endLogProb() const { return endLogProb_; }

private:
    TokenSampling& sampler_;
    float lastLogProb_ = 0;
    std::optional<float> endLogProb_;
    std::optional<SampledSequence> ended_;
};

}  // namespace Sablon
