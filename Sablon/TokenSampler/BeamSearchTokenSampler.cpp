#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"

#include <stdexcept>
#include <string>

#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

namespace {

std::int64_t candidateCount(std::int64_t beamSize, float patience) {
    const float product = static_cast<float>(beamSize) * patience;
    const auto candidates = product >= 1.0f && product < 9.0e18f ? static_cast<std::int64_t>(product) : 0;
    if (candidates <= 0) {
        throw std::invalid_argument("Invalid beam size " + std::to_string(beamSize) + " or patience " +
                                    shortestDigits(patience));
    }
    return candidates;
}

}  // namespace

BeamSearchTokenSampler::BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience)
    : beamSize_(beamSize), eotToken_(eotToken), patience_(patience), maxCandidates_(candidateCount(beamSize, patience)) {}

SamplingResult BeamSearchTokenSampler::update(std::span<const std::int64_t>, const Platform::ML::MultiArray&,
                                              std::span<const float>) {
    throw std::logic_error("Not implemented: update(tokens:logits:logProbs:)");
}

SamplingResult BeamSearchTokenSampler::finalize(std::span<const std::int64_t>, std::span<const float>) {
    throw std::logic_error("Not implemented: finalize(tokens:logProbs:)");
}

}  // namespace Sablon
