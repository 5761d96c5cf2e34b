#include "Sablon/TokenSampler/SamplerSearch.hpp"

namespace Sablon {

SamplerSearch::SamplerSearch(TokenSampling& sampler) : sampler_(sampler) {}

std::vector<Continuation> SamplerSearch::update(std::span<const SampledSequence> live,
                                                std::span<const Platform::ML::MultiArray> logits) {
    const auto& sequence = live.front();
    const auto sampled = sampler_.update(sequence.tokens, logits.front(), sequence.logProbs);
    lastLogProb_ = sampled.logProbs.back();
    if (!sampled.completed) return {{0, sampled.tokens.back(), lastLogProb_}};
    endLogProb_ = lastLogProb_;
    ended_ = sequence;
    return {};
}

// A sampler that does not say its temperature answers 0 here; the decoding loop reports the options'
// temperature for it.
Platform::ML::Float16 SamplerSearch::drawTemperature() const {
    return sampler_.drawTemperature().value_or(Platform::ML::Float16(0));
}

std::vector<SampledSequence> SamplerSearch::finalize(std::span<const SampledSequence> live) {
    if (ended_) return {*ended_};
    return {live.begin(), live.end()};
}

}  // namespace Sablon
