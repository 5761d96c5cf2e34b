/*
 * Extends a single sequence by one token per step and closes it at the end. update copies the
 * lists it is given and appends the drawn token, so the caller must pass the result back in for
 * the next step; the sampler itself stores no sequence.
 */
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

GreedyTokenSampler::GreedyTokenSampler(Platform::ML::Float16 temperature, std::int64_t eotToken,
                                       DecodingOptions decodingOptions, UniformSource uniform)
    : temperature_(temperature),
      eotToken_(eotToken),
      decodingOptions_(std::move(decodingOptions)),
      uniform_(std::move(uniform)) {}

SamplingResult GreedyTokenSampler::update(std::span<const std::int64_t> tokens,
                                          const Platform::ML::MultiArray& logits, std::span<const float> logProbs) {
    // At temperature 0 drawToken returns the highest score before it reaches the uniform source,
    // so no random number is used up.
    const auto drawn = drawToken(logits, temperature_, decodingOptions_.topK, uniform_);
    // The error logs its message when it is rendered; logging it here as well would log it twice.
    if (!drawn) throw FendralCore::ZovozazOrezi::decodingFailed("Sampling error: every token is suppressed");
    SamplingResult result{{tokens.begin(), tokens.end()}, {logProbs.begin(), logProbs.end()}, drawn->token == eotToken_};
    result.tokens.push_back(drawn->token);
    result.logProbs.push_back(drawn->logProb);
    return result;
}

SamplingResult GreedyTokenSampler::finalize(std::span<const std::int64_t> tokens, std::span<const float> logProbs) {
    SamplingResult result{{tokens.begin(), tokens.end()}, {logProbs.begin(), logProbs.end()}, true};
    // A list already ending in the end token is returned as it is, so closing twice adds nothing.
    // Otherwise the token is appended with log probability 0, which leaves the sum unchanged; the
    // empty check must come first because back() needs an element.
    if (result.tokens.empty() || result.tokens.back() != eotToken_) {
        result.tokens.push_back(eotToken_);
        result.logProbs.push_back(0.0f);
    }
    return result;
}

}  // namespace Sablon
