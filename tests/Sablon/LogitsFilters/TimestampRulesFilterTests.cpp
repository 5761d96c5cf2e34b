#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "LogitsFixtures.hpp"
#include "Sablon/LogitsFilters/TimestampDominance.hpp"
#include "Sablon/LogitsFilters/TimestampRulesFilter.hpp"

namespace {

using namespace LogitsFixtures;
using Sablon::TimestampRulesFilter;

constexpr std::int64_t T = 27;  // <|0.00|>
constexpr std::int64_t N = 26;  // <|notimestamps|>

// Text token 5 and the end token score far above the rest, so the dominance rule stays out of the way.
std::vector<float> textHeavyLogits() {
    std::vector<float> values(smallVocabulary, 0.0f);
    values[5] = 10.0f;
    values[20] = 10.0f;
    return values;
}

struct RuleCase {
    std::string name;
    bool multilingual;
    std::int64_t sampleBegin;
    std::vector<std::int64_t> tokens;
    std::set<std::int64_t> suppressed;
};

TEST(TimestampRulesFilter, PairingAndOrderingRules) {
    const std::vector<std::int64_t> prompt = {21, 22, 24, T};
    const auto with = [&](std::vector<std::int64_t> sampled) {
        auto tokens = prompt;
        tokens.insert(tokens.end(), sampled.begin(), sampled.end());
        return tokens;
    };
    const auto allTimestamps = joined({N}, range(T, smallVocabulary));
    const RuleCase cases[] = {
        {"first step suppresses only no-timestamps", true, 4, prompt, {N}},
        {"a lone first timestamp is followed by text or end", true, 4, with({T + 5}), allTimestamps},
        {"text then timestamp: a timestamp or end follows, never earlier", true, 4, with({T, 5, T + 5}),
         joined(joined(range(0, 20), {N}), range(T, T + 5))},
        {"a closed pair is followed by text or end", true, 4, with({T, 5, T + 5, T + 5}), allTimestamps},
        {"timestamps never go backwards after text", true, 4, with({T + 3, 5}), joined({N}, range(T, T + 4))},
        {"no task token among the first three: inactive", true, 0, {25, 7, 21, 22, 24, T, T + 2}, {}},
        {"the task token moves the sample begin", true, 0, {21, 22, 24}, {N}},
        {"after the task token a timestamp counts as sampled", true, 0, {21, 22, 24, T + 6}, allTimestamps},
        {"English-only models start at sampleBegin", false, 2, {21, T, T + 6}, allTimestamps},
        {"shorter than the sample begin: unchanged", false, 3, {21, T}, {}},
    };
    for (const auto& testCase : cases) {
        TimestampRulesFilter filter(smallSpecialTokens(), testCase.sampleBegin, std::nullopt, testCase.multilingual);
        auto logits = logitsOf(textHeavyLogits());
        filter.filterLogits(logits, testCase.tokens);
        EXPECT_EQ(suppressedTokens(logits), testCase.suppressed) << testCase.name;
    }
}

TEST(TimestampRulesFilter, ForcesATimestampWhenTheirMassOutweighsTheBestTextToken) {
    const std::vector<std::int64_t> prompt = {21, 22, 24, T};
    const struct {
        float timestampLogit;
        std::set<std::int64_t> suppressed;
    } cases[] = {
        // 13 timestamps at 1.0: log-sum-exp 3.56 beats the best text token at 2.0 though none alone does.
        {1.0f, range(0, T)},
        {-1.0f, {N}},
    };
    for (const auto& testCase : cases) {
        std::vector<float> values(smallVocabulary, 0.0f);
        values[5] = 2.0f;
        for (auto token = T; token < smallVocabulary; ++token) values[token] = testCase.timestampLogit;
        auto logits = logitsOf(values);
        TimestampRulesFilter(smallSpecialTokens(), 4, std::nullopt, true).filterLogits(logits, prompt);
        EXPECT_EQ(suppressedTokens(logits), testCase.suppressed) << testCase.timestampLogit;
    }
}

TEST(TimestampDominance, AnswersFalseForEqualOrMissingMass) {
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(
        logitsOf(std::vector<float>(smallVocabulary, minusInfinity)), T));

    // One timestamp open, equal to the best text token: equal log probabilities are not above.
    std::vector<float> values(smallVocabulary, minusInfinity);
    values[5] = 1.0f;
    values[T + 1] = 1.0f;
    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logitsOf(values), T));

    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logitsOf(values), smallVocabulary));
}

}  // namespace
