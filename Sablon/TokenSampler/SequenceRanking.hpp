#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Sablon/TokenSampler/SampledSequence.hpp"

namespace Sablon {

// How the candidates of a search are compared: by the sum of log probabilities over the sampled length,
// or over ((5 + length) / 6) ^ lengthPenalty when that is given.
struct SequenceRanking {
    std::int64_t promptLength = 0;
    std::int64_t eotToken = 0;
    std::optional<float> lengthPenalty;

    // Tokens after the prompt, a closing end token not counted.
    std::int64_t sampledLength(const SampledSequence& sequence) const;
    // Without a length penalty, a sequence of no sampled token counts as one token long.
    float score(const SampledSequence& sequence) const;
    // The sum over (length + 1): the average log probability the fallback rules judge.
    float averageLogProb(const SampledSequence& sequence) const;
    // Index of the highest score, the first of equal ones; nothing for no candidates.
    std::optional<std::size_t> best(std::span<const SampledSequence> candidates) const;
};

}  // namespace Sablon
