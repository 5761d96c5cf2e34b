/*
 * Checks which tokens the timestamp rules suppress for a given history, and when the combined
 * probability of the timestamps forces one. The small vocabulary has text below 20, the end token
 * at 20, special tokens after it and timestamps from 27 to its end at 39. The first test keeps
 * text dominant so that pairing, ordering and the initial limit show alone. The next raises the
 * timestamps until their mass decides, and the last two call the dominance function directly, at
 * its edges and across a tie.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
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
    // Thirteen timestamps at 0 have a log-sum-exp of ln 13, about 2.56, far below 10.
    values[5] = 10.0f;
    values[20] = 10.0f;
    return values;
}

// One row of the table: the filter's settings, the tokens so far and the complete set of tokens
// expected to be suppressed. The optional limit comes last so that rows without one can leave it
// out.
struct RuleCase {
    std::string name;
    bool multilingual;
    std::int64_t sampleBegin;
    std::vector<std::int64_t> tokens;
    std::set<std::int64_t> suppressed;
    std::optional<std::int64_t> maxInitialTimestampIndex = std::nullopt;
};

// Masks for the prompt [SOT, en, transcribe, <|0.00|>]: the decoding loop counts the prompt's timestamp
// slot as sampled (sampleBegin 3), so it opens the first segment and cannot be closed at once.
TEST(TimestampRulesFilter, PairingAndOrderingRules) {
    // The head ends with the task token 24, and the prompt adds the timestamp slot at index 3. A
    // sampleBegin of 3 therefore counts the slot as sampled, while 4 leaves it out.
    const std::vector<std::int64_t> head = {21, 22, 24};
    const std::vector<std::int64_t> prompt = {21, 22, 24, T};
    const auto with = [&](std::vector<std::int64_t> sampled) {
        auto tokens = prompt;
        tokens.insert(tokens.end(), sampled.begin(), sampled.end());
        return tokens;
    };
    // Ranges exclude their end, so this is 26 and 27 to 39: what is closed when text or the end
    // token must follow.
    const auto allTimestamps = joined({N}, range(T, smallVocabulary));
    // Example, text then timestamp: after 5 and 32 the row closes text 0 to 19, token 26 and the
    // earlier timestamps 27 to 31. The end token 20 stays open, and so does 32, since a pair may
    // close at the time it opened. With a maximum initial index of 2, timestamps 27 to 29 stay
    // open and suppression starts at 30. In the multilingual rows with sampleBegin 0, the task
    // token at index 2 makes index 3 the first sampled position.
    const RuleCase cases[] = {
        {"slot counted: the first sampled token is text or end", true, 3, prompt, allTimestamps},
        {"slot counted: the first timestamp after text is later than the slot", true, 3, with({5}),
         joined({N}, range(T, T + 1))},
        {"slot counted, maximum initial timestamp: nothing more to limit", true, 3, prompt, allTimestamps, 2},
        {"slot not counted: the first step suppresses only no-timestamps", true, 4, prompt, {N}},
        {"prompt without a slot: the first position allows any timestamp", true, 3, head, {N}},
        {"prompt without a slot: timestamps beyond the maximum initial one", true, 3, head,
         joined({N}, range(T + 3, smallVocabulary)), 2},
        {"maximum initial timestamp 0 allows only <|0.00|>", true, 3, head, joined({N}, range(T + 1, smallVocabulary)),
         0},
        {"maximum initial timestamp past the vocabulary limits nothing", true, 3, head, {N}, 1000},
        {"the maximum applies only to the first position", true, 3, with({5}), joined({N}, range(T, T + 1)), 2},
        {"a lone first timestamp is followed by text or end", true, 4, with({T + 5}), allTimestamps},
        {"text then timestamp: a timestamp or end follows, never earlier", true, 3, with({5, T + 5}),
         joined(joined(range(0, 20), {N}), range(T, T + 5))},
        {"a closed pair is followed by text or end", true, 3, with({5, T + 5, T + 5}), allTimestamps},
        {"timestamps never go backwards after text", true, 4, with({T + 3, 5}), joined({N}, range(T, T + 4))},
        {"previous text before the start of transcript: rules apply from the slot", true, 5,
         {25, 7, 21, 22, 24, T, 5}, joined({N}, range(T, T + 1))},
        {"no task token after the start of transcript: inactive", true, 0, {21, 7, 8, 22, 24, T, T + 2}, {}},
        {"the task token moves the sample begin", true, 0, {21, 22, 24}, {N}},
        {"after the task token a timestamp counts as sampled", true, 0, {21, 22, 24, T + 6}, allTimestamps},
        {"English-only models start at sampleBegin", false, 1, {21, T}, allTimestamps},
        {"English-only, text after the slot", false, 1, {21, T, 5}, joined({N}, range(T, T + 1))},
        {"shorter than the sample begin: unchanged", false, 3, {21, T}, {}},
    };
    for (const auto& testCase : cases) {
        TimestampRulesFilter filter(smallSpecialTokens(), testCase.sampleBegin, testCase.maxInitialTimestampIndex,
                                    testCase.multilingual);
        auto logits = logitsOf(textHeavyLogits());
        // The filter masks the passed logits in place, so its return value is not needed.
        filter.filterLogits(logits, testCase.tokens);
        EXPECT_EQ(suppressedTokens(logits), testCase.suppressed) << testCase.name;
    }
}

TEST(TimestampRulesFilter, ForcesATimestampWhenTheirMassOutweighsTheBestTextToken) {
    const std::vector<std::int64_t> prompt = {21, 22, 24, T};
    // At -1.0 the log-sum-exp is -1 + 2.56 = 1.56, below the best text token at 2.0, so text stays
    // open and just the no-timestamps token goes.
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
        // sampleBegin equals the prompt's length, so nothing counts as sampled yet and the pairing
        // rules add nothing to the mask. Whatever text is suppressed comes from the dominance
        // rule.
        TimestampRulesFilter(smallSpecialTokens(), 4, std::nullopt, true).filterLogits(logits, prompt);
        EXPECT_EQ(suppressedTokens(logits), testCase.suppressed) << testCase.timestampLogit;
    }
}

TEST(TimestampDominance, AnswersFalseForEqualOrMissingMass) {
    // With each logit at minus infinity there is no mass on either side, and the answer must be
    // false, not the outcome of comparing undefined values.
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(
        logitsOf(std::vector<float>(smallVocabulary, minusInfinity)), T));

    // One timestamp open, equal to the best text token: equal log probabilities are not above.
    std::vector<float> values(smallVocabulary, minusInfinity);
    values[5] = 1.0f;
    values[T + 1] = 1.0f;
    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logitsOf(values), T));

    // Timestamps that begin at the vocabulary's size form an empty range, which cannot outweigh
    // anything.
    EXPECT_FALSE(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logitsOf(values), smallVocabulary));
}

// Single-precision logits swept across the tie between 13 timestamps and the best text token: the
// answer follows the exact mass on either side, the near ties (judged over the whole vocabulary)
// included.
TEST(TimestampDominance, SinglePrecisionFollowsTheExactMassAcrossTheTie) {
    // Thirteen equal logits x have the mass x + ln 13, which equals the text token's 2.0 at x = 2
    // - ln 13, about -0.565.
    const auto tie = 2.0 - std::log(13.0);
    for (int step = -40; step <= 40; ++step) {
        // The sweep covers 0.02 on either side. Near 0.565 half precision steps by about 0.00049,
        // roughly one step of the sweep, so rounding the logits to it could flip the nearest
        // answers.
        const auto timestampLogit = static_cast<float>(tie + step * 5e-4);
        std::vector<float> values(smallVocabulary, -3.0f);
        values[5] = 2.0f;
        for (auto token = T; token < smallVocabulary; ++token) values[token] = timestampLogit;
        // Computed from the logit after its rounding to float, so the expectation describes the
        // input the function really gets.
        const double mass = static_cast<double>(timestampLogit) + std::log(13.0);
        // Drops step 0, where float rounding alone would decide the side; the neighbouring steps
        // are 0.0005 away and stay in.
        if (std::abs(mass - 2.0) < 1e-5) continue;
        const auto logits = Platform::ML::MultiArray::from<float>({1, 1, smallVocabulary}, values);
        EXPECT_EQ(Sablon::sumOfProbabilityOverTimestampsIsAboveAnyOtherToken(logits, T), mass > 2.0) << step;
    }
}

}  // namespace
