/*
 * Beam search over token sequences, driven one step at a time. Each call to update extends the
 * live sequences with their most probable tokens, returns the best continuations and moves
 * sequences that reached the end token into a finished list. When decoding stops, finalize tops
 * that list up from the live sequences and hands it over, leaving the sampler empty for the next
 * window.
 */
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/Models/NumberText.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

namespace {

std::int64_t candidateCount(std::int64_t beamSize, float patience) {
    const float product = static_cast<float>(beamSize) * patience;
    // The product is truncated: beam 5 with patience 0.5 gives 2 candidates, while beam 1 with
    // patience 0.5 gives 0 and throws. A NaN fails both comparisons and so throws as well, and the
    // upper bound keeps the cast within 64 bits.
    const auto candidates = product >= 1.0f && product < 9.0e18f ? static_cast<std::int64_t>(product) : 0;
    if (candidates <= 0) {
        throw std::invalid_argument("Invalid beam size " + std::to_string(beamSize) + " or patience " +
                                    shortestDigits(patience));
    }
    return candidates;
}

struct Proposal {
    float score = 0;
    Continuation continuation;
};

}  // namespace

// Copies the parent, since several children may continue the same one. The score is the child's
// whole sum, already including logProb.
SampledSequence continued(const SampledSequence& parent, std::int64_t token, float logProb, float score) {
    SampledSequence child = parent;
    child.tokens.push_back(token);
    child.logProbs.push_back(logProb);
    child.sumLogProb = score;
    return child;
}

BeamSearchTokenSampler::BeamSearchTokenSampler(std::int64_t beamSize, std::int64_t eotToken, float patience)
    : beamSize_(beamSize), eotToken_(eotToken), patience_(patience), maxCandidates_(candidateCount(beamSize, patience)) {}

std::vector<Continuation> BeamSearchTokenSampler::update(std::span<const SampledSequence> live,
                                                         std::span<const Platform::ML::MultiArray> logits) {
    std::vector<Proposal> proposals;
    for (std::size_t parent = 0; parent < live.size(); ++parent) {
        // One token more than the beam is wide, because one of them may be the end token; the
        // remaining ones can still fill the beam, even from a single parent.
        const auto tokens = mostProbableTokens(logits[parent], beamSize_ + 1);
        if (tokens.empty()) throw FendralCore::ZovozazOrezi::decodingFailed("Sampling error: every token is suppressed");
        for (const auto& token : tokens) {
            proposals.push_back({live[parent].sumLogProb + token.logProb, {parent, token.token, token.logProb}});
        }
    }
    // Equal scores keep the order of their sequences, then of their tokens.
    std::stable_sort(proposals.begin(), proposals.end(),
                     [](const Proposal& left, const Proposal& right) { return left.score > right.score; });

    std::vector<Continuation> next;
    std::vector<SampledSequence> finished;
    for (const auto& proposal : proposals) {
        // Stops once the beam is full, so an end token ranked lower does not count as finished.
        // With beam 2 and the order end, a, b, end, the first end finishes a sequence, a and b
        // continue, and the second end is ignored.
        if (static_cast<std::int64_t>(next.size()) == beamSize_) break;
        const auto& [parent, token, logProb] = proposal.continuation;
        if (token == eotToken_) {
            finished.push_back(continued(live[parent], token, logProb, proposal.score));
        } else {
            next.push_back(proposal.continuation);
        }
    }
    for (auto& sequence : finished) {
        // Finished sequences arrive best first, so when the list fills up it is the weaker ones
        // that are left out.
        if (isDone()) break;
        finishedSequences_.push_back(std::move(sequence));
    }
    return next;
}

std::vector<SampledSequence> BeamSearchTokenSampler::finalize(std::span<const SampledSequence> live) {
    std::vector<std::size_t> order(live.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return live[left].sumLogProb > live[right].sumLogProb; });
    for (const auto index : order) {
        if (static_cast<std::int64_t>(finishedSequences_.size()) >= beamSize_) break;
        // Closes an unfinished sequence with the end token at log-probability 0, so its sum stays
        // as it was.
        finishedSequences_.push_back(continued(live[index], eotToken_, 0.0f, live[index].sumLogProb));
    }
    return std::exchange(finishedSequences_, {});
}

}  // namespace Sablon
