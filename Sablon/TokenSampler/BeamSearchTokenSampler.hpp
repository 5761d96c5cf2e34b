#pragma once

#include <cstdint>
#include <vector>

#include "Sablon/TokenSampler/TokenSampling.hpp"

namespace Sablon {

// Holds a beam-search configuration; beam search itself is not offered, and nothing creates one.
class BeamSearchTokenSampler final : public TokenSampling {
public:
    // Throws std::invalid_argument when beamSize × patience truncates to 0 or less.
    BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience = 1.0f);

    void reset() { finishedSequences_.clear(); }

    // Both throw std::logic_error: calling them is a programming error.
    SamplingResult update(std::span<const std::int64_t> tokens, const Platform::ML::MultiArray& logits,
                          std::span<const float> logProbs) override;
    SamplingResult finalize(std::span<const std::int64_t> tokens, std::span<const float> logProbs) override;

    std::int64_t beamSize() const { return beamSize_; }
    std::int64_t eotToken() const { return eotToken_; }
    float patience() const { return patience_; }
    std::int64_t maxCandidates() const { return maxCandidates_; }
    const std::vector<float>& finishedSequences() const { return finishedSequences_; }

private:
    std::int64_t beamSize_;
    std::int64_t eotToken_;
    float patience_;
    std::int64_t maxCandidates_;
    std::vector<float> finishedSequences_;
};

}  // namespace Sablon
