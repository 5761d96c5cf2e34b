#pragma once

#include <cstdint>
#include <vector>

#include "Sablon/TokenSampler/SequenceSearch.hpp"

namespace Sablon {

// Beam search at temperature 0: `beamSize` live sequences. Each step every live sequence proposes its
// beamSize + 1 most probable tokens, scored by its summed log probability plus the token's; going down
// the proposals in score order, one ending in the end token is set aside, any other becomes live, up to
// beamSize live ones. The step's finished ones join `finishedSequences` in score order while it holds
// fewer than `maxCandidates`; decoding can end once it holds that many.
class BeamSearchTokenSampler final : public SequenceSearch {
public:
    // maxCandidates = beamSize × patience (a 32-bit product) truncated toward zero. Throws
    // std::invalid_argument when that is 0 or less.
    BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience = 1.0f);

    void reset() { finishedSequences_.clear(); }

    std::int64_t width() const override { return beamSize_; }
    // Beam search decodes at temperature 0.
    Platform::ML::Float16 drawTemperature() const override { return Platform::ML::Float16(0); }
    std::vector<Continuation> update(std::span<const SampledSequence> live,
                                     std::span<const Platform::ML::MultiArray> logits) override;
    bool isDone() const override { return static_cast<std::int64_t>(finishedSequences_.size()) >= maxCandidates_; }
    // The finished sequences; when fewer than beamSize, the best live ones join until there are
    // beamSize (or no live one is left).
    std::vector<SampledSequence> finalize(std::span<const SampledSequence> live) override;

    std::int64_t beamSize() const { return beamSize_; }
    std::int64_t eotToken() const { return eotToken_; }
    float patience() const { return patience_; }
    std::int64_t maxCandidates() const { return maxCandidates_; }
    const std::vector<SampledSequence>& finishedSequences() const { return finishedSequences_; }

private:
    std::int64_t beamSize_;
    std::int64_t eotToken_;
    float patience_;
    std::int64_t maxCandidates_;
    std::vector<SampledSequence> finishedSequences_;
};

// `parent` continued by `token`: its lists with the token appended, and `score` as its sum.
SampledSequence continued(const SampledSequence& parent, std::int64_t token, float logProb, float score);

}  // namespace Sablon
