#pragma once

#include <span>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/TokenSampler/SampledSequence.hpp"

namespace Sablon {

// A sampler that follows several sequences of one window at once (beam search, best-of draws): each
// step takes every live sequence's filtered logits and chooses the next live sequences; the ones that
// end are set aside as candidates, and the closing picks the result among them.
class SequenceSearch {
public:
    virtual ~SequenceSearch() = default;

    // Sequences the decoder runs at once at most.
    virtual std::int64_t width() const = 0;
    // The next live sequences, each a live sequence of this step and its next token, from the live
    // sequences and their [1, 1, V] logits (one each, in order). Sequences that sampled the end
    // token are kept as candidates (with it) instead. Throws ZovozazOrezi decodingFailed when a
    // sequence has every token suppressed.
    virtual std::vector<Continuation> update(std::span<const SampledSequence> live,
                                             std::span<const Platform::ML::MultiArray> logits) = 0;
    // The temperature the search decodes at, which its result reports.
    virtual Platform::ML::Float16 drawTemperature() const = 0;
    // Whether enough candidates are kept that decoding can end.
    virtual bool isDone() const = 0;
    // The candidates, with sequences still live where the search keeps them (each closed with the end
    // token at log probability 0), at the end of decoding; the kept ones are handed over.
    virtual std::vector<SampledSequence> finalize(std::span<const SampledSequence> live) = 0;
};

}  // namespace Sablon
