#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace Sablon {

namespace {

std::string shortest(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::int64_t candidateCount(std::int64_t beamSize, float patience) {
    const float product = static_cast<float>(beamSize) * patience;
    const auto candidates = product >= 1.0f && product < 9.0e18f ? static_cast<std::int64_t>(product) : 0;
    if (candidates <= 0) {
        throw std::invalid_argument("Invalid beam size " + std::to_string(beamSize) + " or patience " +
                                    shortest(patience));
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
