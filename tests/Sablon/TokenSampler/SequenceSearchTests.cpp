#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/TokenSampler/BeamSearchTokenSampler.hpp"
#include "Sablon/TokenSampler/BestOfTokenSampler.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/TokenSampler/SamplerSearch.hpp"
#include "Sablon/TokenSampler/SequenceRanking.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Sablon::BeamSearchTokenSampler;
using Sablon::Continuation;
using Sablon::SampledSequence;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr std::int64_t eot = 9;

// Logits over ten tokens whose softmax gives these probabilities (the rest suppressed).
MultiArray logitsWith(const std::vector<std::pair<std::int64_t, float>>& probabilities) {
    MultiArray logits({1, 1, 10}, Platform::ML::MultiArrayDataType::float16);
    auto elements = logits.mutableValues<Float16>();
    // Unlisted tokens keep minus infinity, which softmax turns into probability 0. An empty list
    // leaves nothing to normalise, which the suppressed-token test relies on.
    for (auto& element : elements) element = static_cast<Float16>(minusInfinity);
    // Softmax undoes the logarithm when the probabilities sum to 1; any other sum would rescale
    // them. With 0.6, 0.3, 0.05 and 0.05, the 0.6 comes back as 0.6. Token ids must lie in 0 to 9.
    for (const auto& [token, probability] : probabilities) elements[token] = static_cast<Float16>(std::log(probability));
    return logits;
}

SampledSequence sequence(std::vector<std::int64_t> tokens, float sumLogProb) {
    // The size is read here because the next line moves tokens away.
    std::vector<float> logProbs(tokens.size(), 0.0f);
    return {std::move(tokens), std::move(logProbs), sumLogProb, {}};
}

TEST(BeamSearchTokenSampler, KeepsTheHoldersConstructionRule) {
    EXPECT_EQ(BeamSearchTokenSampler(5, eot, 1.0f).maxCandidates(), 5);
    // The product is truncated: 2 × 1.5 = 3, 5 × 1.5 = 7.
    EXPECT_EQ(BeamSearchTokenSampler(2, eot, 1.5f).maxCandidates(), 3);
    EXPECT_EQ(BeamSearchTokenSampler(5, eot, 1.5f).maxCandidates(), 7);
    try {
        // 5 × 0.1 = 0.5 truncates to 0 candidates, which the constructor refuses.
        BeamSearchTokenSampler(5, eot, 0.1f);
        FAIL() << "expected the configuration to be refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid beam size 5 or patience 0.1");
    }
}

TEST(BeamSearchTokenSampler, GoesDownTheProposalsInScoreOrder) {
    BeamSearchTokenSampler sampler(2, eot, 1.0f);
    const std::vector<SampledSequence> live{sequence({1, 2}, std::log(0.5f)), sequence({1, 3}, std::log(0.4f))};
    // Scores: (0, 4) 0.5·0.6 = 0.30, (0, eot) 0.5·0.3 = 0.15, (0, 5) 0.05; (1, eot) 0.4·0.7 = 0.28,
    // (1, 6) 0.4·0.2 = 0.08, (1, 7) 0.04. In order: (0, 4) live, (1, eot) finished, (0, eot) finished,
    // (1, 6) live: the second live one ends the step, so (0, 5) and (1, 7) are not reached.
    const std::vector<MultiArray> logits{logitsWith({{4, 0.6f}, {eot, 0.3f}, {5, 0.05f}, {8, 0.05f}}),
                                         logitsWith({{eot, 0.7f}, {6, 0.2f}, {7, 0.1f}})};
    const auto next = sampler.update(live, logits);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].parent, 0u);
    EXPECT_EQ(next[0].token, 4);
    // This is the token's own log probability, not the sequence's sum of log(0.30). The tolerance
    // covers the rounding of float16 logits.
    EXPECT_NEAR(next[0].logProb, std::log(0.6f), 1e-3);
    EXPECT_EQ(next[1].parent, 1u);
    EXPECT_EQ(next[1].token, 6);
    // Both finished ones fit the two candidates, best first; decoding can end.
    ASSERT_EQ(sampler.finishedSequences().size(), 2u);
    EXPECT_EQ(sampler.finishedSequences()[0].tokens, (std::vector<std::int64_t>{1, 3, eot}));
    EXPECT_NEAR(sampler.finishedSequences()[0].sumLogProb, std::log(0.28f), 1e-3);
    EXPECT_EQ(sampler.finishedSequences()[1].tokens, (std::vector<std::int64_t>{1, 2, eot}));
    // The limit is 2 × 1.0 = 2 candidates and both places are filled, although two sequences are
    // still live.
    EXPECT_TRUE(sampler.isDone());
}

TEST(BeamSearchTokenSampler, FinishedSequencesStopAtMaxCandidatesAndLiveOnesFillTheBeam) {
    // 3 × 0.7 = 2.1: two candidates.
    BeamSearchTokenSampler sampler(3, eot, 0.7f);
    const std::vector<SampledSequence> prompt{sequence({1}, 0.0f)};
    const auto first = sampler.update(prompt, std::vector<MultiArray>{logitsWith({{2, 0.5f}, {3, 0.3f}, {4, 0.2f}})});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_FALSE(sampler.isDone());
    std::vector<SampledSequence> live;
    for (const auto& [parent, token, logProb] : first) {
        // The prompt's sum is 0, so after one token the running sum equals that token's log
        // probability and the same value is passed twice.
        live.push_back(Sablon::continued(prompt[parent], token, logProb, logProb));
    }
    // Every sequence most probably ends: three proposals finish before three live ones are found, and
    // only the best two are kept.
    const std::vector<MultiArray> ending(3, logitsWith({{eot, 0.9f}, {5, 0.1f}}));
    // Ending scores 0.5·0.9 = 0.45, 0.27 and 0.18, ahead of the best continuation, 0.5·0.1 = 0.05.
    // The 0.18 one is dropped, and the step still goes on until three live sequences are found.
    EXPECT_EQ(sampler.update(live, ending).size(), 3u);
    EXPECT_EQ(sampler.finishedSequences().size(), 2u);
    EXPECT_TRUE(sampler.isDone());
    EXPECT_EQ(sampler.finishedSequences()[0].tokens, (std::vector<std::int64_t>{1, 2, eot}));

    // Closing with fewer finished than the beam: the best live sequences join, closed with eot.
    BeamSearchTokenSampler short_(3, eot, 1.0f);
    // This sampler has seen no update, so its three candidates come from live, ordered by sum:
    // tokens 2, 3 and 4 had 0.5, 0.3 and 0.2.
    const auto candidates = short_.finalize(live);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].tokens, (std::vector<std::int64_t>{1, 2, eot}));
    // The closing eot was not sampled, so it carries log probability 0.
    EXPECT_EQ(candidates[0].logProbs.back(), 0.0f);
    EXPECT_EQ(candidates[2].tokens, (std::vector<std::int64_t>{1, 4, eot}));
    // finalize returns the closed sequences without adding them to the sampler's own finished
    // ones.
    EXPECT_TRUE(short_.finishedSequences().empty());
}

TEST(BeamSearchTokenSampler, ASequenceWithEveryTokenSuppressedIsADecodingFailure) {
    BeamSearchTokenSampler sampler(2, eot, 1.0f);
    const std::vector<SampledSequence> live{sequence({1}, 0.0f)};
    try {
        sampler.update(live, std::vector<MultiArray>{logitsWith({})});
        FAIL();
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::decodingFailed);
    }
}

TEST(BestOfTokenSampler, DrawsEverySequenceFromThePromptThenOneTokenEach) {
    Sablon::BestOfTokenSampler sampler(Float16(0.5f), eot, Sablon::DecodingOptions({.topK = 1, .bestOf = 4}));
    EXPECT_EQ(sampler.width(), 4);
    const std::vector<SampledSequence> prompt{sequence({1}, 0.0f)};
    // topK 1: every draw takes the most probable token.
    const auto first = sampler.update(prompt, std::vector<MultiArray>{logitsWith({{3, 0.9f}, {4, 0.1f}})});
    ASSERT_EQ(first.size(), 4u);
    std::vector<SampledSequence> live;
    for (const auto& [parent, token, logProb] : first) {
        EXPECT_EQ(token, 3);
        live.push_back(Sablon::continued(prompt[parent], token, logProb, logProb));
    }
    // Sequences 0 and 1 now draw eot and finish, while 2 and 3 draw token 5 and stay live.
    std::vector<MultiArray> logits(2, logitsWith({{eot, 0.8f}, {5, 0.2f}}));
    logits.push_back(logitsWith({{5, 0.8f}, {eot, 0.2f}}));
    logits.push_back(logitsWith({{5, 0.8f}, {eot, 0.2f}}));
    const auto second = sampler.update(live, logits);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].parent, 2u);
    // Two sequences finished in the second update. These two do not end in eot, so finalize has to
    // close them to reach four candidates.
    const auto candidates = sampler.finalize(std::vector<SampledSequence>{live[2], live[3]});
    ASSERT_EQ(candidates.size(), 4u);
    for (const auto& candidate : candidates) EXPECT_EQ(candidate.tokens.back(), eot);
}

TEST(SequenceRanking, DividesBySampledLengthOrTheLengthPenalty) {
    const Sablon::SequenceRanking plain{.promptLength = 2, .eotToken = eot, .lengthPenalty = std::nullopt};
    const auto longer = sequence({1, 2, 5, 6, 7, eot}, -2.0f);  // three sampled tokens
    const auto shorter = sequence({1, 2, 5, eot}, -1.0f);      // one
    EXPECT_EQ(plain.sampledLength(longer), 3);
    EXPECT_FLOAT_EQ(plain.score(longer), -2.0f / 3.0f);
    // The average counts the closing eot as well: -2 / (3 + 1) = -0.5, while score divides by 3.
    EXPECT_FLOAT_EQ(plain.averageLogProb(longer), -0.5f);
    const std::vector<SampledSequence> candidates{shorter, longer};
    // -2 / 3 ≈ -0.67 beats -1 / 1 = -1, so the longer one at index 1 wins.
    EXPECT_EQ(plain.best(candidates), 1u);
    // ((5 + 3) / 6) ^ 1 against ((5 + 1) / 6) ^ 1: the penalty favours the shorter one here.
    const Sablon::SequenceRanking penalised{.promptLength = 2, .eotToken = eot, .lengthPenalty = 1.0f};
    EXPECT_FLOAT_EQ(penalised.score(longer), -2.0f / (8.0f / 6.0f));
    // -2 / 1.33 = -1.5 now loses to -1 / 1 = -1.
    EXPECT_EQ(penalised.best(candidates), 0u);
    // An immediately closed sequence counts one token without a penalty.
    EXPECT_FLOAT_EQ(plain.score(sequence({1, 2, eot}, -0.5f)), -0.5f);
    EXPECT_FALSE(plain.best({}));
}

// Greedy decoding as a search of width one: each draw continues the one sequence, and the end token
// ends the search with the sequence as it was, the end token's log probability kept apart for the
// sampler's own closing.
TEST(SamplerSearch, ContinuesOneSequenceUntilTheEndTokenIsDrawn) {
    Sablon::GreedyTokenSampler sampler(Float16(0), eot, Sablon::DecodingOptions{});
    Sablon::SamplerSearch search(sampler);
    const std::vector<SampledSequence> live{sequence({1, 2}, 0.0f)};

    const std::vector<MultiArray> text{logitsWith({{4, 0.75f}, {eot, 0.25f}})};
    const auto next = search.update(live, text);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].parent, 0u);
    EXPECT_EQ(next[0].token, 4);
    EXPECT_NEAR(search.lastLogProb(), std::log(0.75f), 1e-3f);
    EXPECT_FALSE(search.isDone());
    EXPECT_FALSE(search.endLogProb());
    EXPECT_EQ(search.finalize(live), live);

    const std::vector<MultiArray> ending{logitsWith({{4, 0.25f}, {eot, 0.75f}})};
    EXPECT_TRUE(search.update(live, ending).empty());
    EXPECT_TRUE(search.isDone());
    ASSERT_TRUE(search.endLogProb());
    EXPECT_FLOAT_EQ(*search.endLogProb(), search.lastLogProb());
    EXPECT_EQ(search.finalize({}), live);
}

}  // namespace
