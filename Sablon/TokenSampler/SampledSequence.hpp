#pragma once

#include <cstdint>
#include <vector>

namespace Sablon {

// One sequence of a search over several at once: its tokens (the prompt first) with one log probability
// each, and the summed log probability of its sampled tokens (an end token sampled at the close counts).
struct SampledSequence {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    float sumLogProb = 0;
    // The decoding loop's record: for each sampled position, the row of that step's batch that decoded
    // it, where the position's alignment weights are.
    std::vector<std::int64_t> decodedRows;

    friend bool operator==(const SampledSequence&, const SampledSequence&) = default;
};

// A live sequence of a step continued by one token.
struct Continuation {
    std::size_t parent = 0;  // index among the step's live sequences
    std::int64_t token = 0;
    float logProb = 0;

    friend bool operator==(const Continuation&, const Continuation&) = default;
};

}  // namespace Sablon
