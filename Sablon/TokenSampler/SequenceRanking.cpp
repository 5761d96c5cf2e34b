/*
 * Ranks sequences by their summed log probability divided by a length term, since the sum alone
 * falls with each further token. The sampled length feeds both the score and the average.
 */
#include "Sablon/TokenSampler/SequenceRanking.hpp"

#include <algorithm>
#include <cmath>

namespace Sablon {

std::int64_t SequenceRanking::sampledLength(const SampledSequence& sequence) const {
    const auto length = static_cast<std::int64_t>(sequence.tokens.size()) - promptLength;
    const bool closed = !sequence.tokens.empty() && sequence.tokens.back() == eotToken;
    // With a prompt of 3, eight tokens ending in the end token give 8 - 3 - 1 = 4; a negative
    // result becomes 0.
    return std::max<std::int64_t>(length - (closed ? 1 : 0), 0);
}

float SequenceRanking::score(const SampledSequence& sequence) const {
    const auto length = static_cast<float>(sampledLength(sequence));
    // Length 7 with a penalty of 1 divides by 12 / 6 = 2, so a sum of -4 scores -2.
    const float penalty = lengthPenalty ? std::pow((5.0f + length) / 6.0f, *lengthPenalty) : std::max(length, 1.0f);
    return sequence.sumLogProb / penalty;
}

float SequenceRanking::averageLogProb(const SampledSequence& sequence) const {
    return sequence.sumLogProb / static_cast<float>(sampledLength(sequence) + 1);
}

std::optional<std::size_t> SequenceRanking::best(std::span<const SampledSequence> candidates) const {
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (!chosen || score(candidates[index]) > score(candidates[*chosen])) chosen = index;
    }
    return chosen;
}

}  // namespace Sablon
