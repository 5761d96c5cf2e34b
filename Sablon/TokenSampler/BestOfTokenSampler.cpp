/*
 * Runs several random draws over one window as a search. The first update takes width() draws from
 * the first live sequence, later ones a single draw per live sequence; an end token moves its
 * sequence to finished_, while any other token becomes a continuation. finalize then adds what is
 * still live. Since drawn_ is never set back, an instance serves one search.
 */
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"

#include <utility>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

BestOfTokenSampler::BestOfTokenSampler(Platform::ML::Float16 temperature, std::int64_t eotToken,
                                       DecodingOptions decodingOptions, UniformSource uniform)
    : temperature_(temperature),
      eotToken_(eotToken),
      decodingOptions_(std::move(decodingOptions)),
      uniform_(std::move(uniform)) {}

std::vector<Continuation> BestOfTokenSampler::update(std::span<const SampledSequence> live,
                                                     std::span<const Platform::ML::MultiArray> logits) {
    std::vector<Continuation> next;
    const auto drawFrom = [&](std::size_t parent) {
        const auto drawn = drawToken(logits[parent], temperature_, decodingOptions_.topK, uniform_);
        if (!drawn) throw FendralCore::ZovozazOrezi::decodingFailed("Sampling error: every token is suppressed");
        if (drawn->token == eotToken_) {
            finished_.push_back(continued(live[parent], drawn->token, drawn->logProb,
                                          live[parent].sumLogProb + drawn->logProb));
        } else {
            next.push_back({parent, drawn->token, drawn->logProb});
        }
    };
    // All draws start from the prompt, which the decoder ran once.
    const auto drawsFromFirst = drawn_ ? 1 : width();
    drawn_ = true;
    for (std::size_t parent = 0; parent < live.size(); ++parent) {
        // With a width of 5 and only the prompt live, five draws name parent 0; if two hit the end
        // token, three continuations remain and the next step draws once for each.
        for (std::int64_t draw = 0; draw < (parent == 0 ? drawsFromFirst : 1); ++draw) drawFrom(parent);
    }
    return next;
}

std::vector<SampledSequence> BestOfTokenSampler::finalize(std::span<const SampledSequence> live) {
    for (const auto& sequence : live) finished_.push_back(continued(sequence, eotToken_, 0.0f, sequence.sumLogProb));
    // The exchange leaves finished_ empty, so a second call does not return these candidates
    // again.
    return std::exchange(finished_, {});
}

}  // namespace Sablon
