/*
 * Checks how a token is chosen from logits and how the chosen sequence is extended and closed. The
 * tests build half-precision logits, then either go through GreedyTokenSampler or call drawToken
 * and mostProbableTokens directly. Passing a hand-made draw source replaces chance with a chosen
 * point in the distribution, so the expected token can be worked out. The last test covers the
 * seeded sources themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/TokenSampler/DrawSource.hpp"
#include "Sablon/TokenSampler/GreedyTokenSampler.hpp"
#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace {

using Platform::ML::Float16;
using Platform::ML::MultiArray;
using Sablon::DecodingOptions;
using Sablon::GreedyTokenSampler;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
// The last id of a ten-token vocabulary, so logits that are meant to offer the end token need at
// least ten entries.
constexpr std::int64_t eot = 9;

// Values are rounded to half precision here, so inputs that differ as floats can arrive as equal
// logits. The vocabulary is the last of the three dimensions.
MultiArray logitsOf(const std::vector<float>& values) {
    MultiArray logits({1, 1, static_cast<std::int64_t>(values.size())}, Platform::ML::MultiArrayDataType::float16);
    auto elements = logits.mutableValues<Float16>();
    for (std::size_t i = 0; i < values.size(); ++i) elements[i] = static_cast<Float16>(values[i]);
    return logits;
}

// Rounds each value to half precision first, as logitsOf does, so that both sides start from the
// same numbers; the rest is done in double. A suppressed token adds exp(-infinity) = 0 to the sum.
// No temperature is applied.
double logSoftmax(const std::vector<float>& values, std::size_t index) {
    double sum = 0;
    for (const float value : values) sum += std::exp(static_cast<double>(static_cast<Float16>(value)));
    return static_cast<double>(static_cast<Float16>(values[index])) - std::log(sum);
}

GreedyTokenSampler samplerWith(float temperature, std::int64_t topK) {
    return GreedyTokenSampler(static_cast<Float16>(temperature), eot, DecodingOptions({.topK = topK}));
}

TEST(GreedyTokenSampler, TakesTheLargestLogitWithItsWholeVocabularyLogProb) {
    // Ids 1 and 3 tie at 2.0, and the lower one must win. The end token, id 9, has logit 0 and is
    // not chosen, so the sequence stays open.
    const std::vector<float> values = {0.5f, 2.0f, -1.0f, 2.0f, 1.0f, 0, 0, 0, 0, 0};
    const struct {
        float temperature;
        // Three routes to the same token: temperature 0 ignores the candidate count, a count of 1
        // leaves one candidate, and a count of 0 is raised to 1.
        std::int64_t topK;
    } cases[] = {{0.0f, 5}, {0.2f, 1}, {1.0f, 0}};
    for (const auto& testCase : cases) {
        // Nonzero temperatures draw at random, so a single pass could succeed by luck; twenty
        // fresh samplers make a wrong candidate set likely to show.
        for (int draw = 0; draw < 20; ++draw) {
            auto sampler = samplerWith(testCase.temperature, testCase.topK);
            const auto result = sampler.update(std::vector<std::int64_t>{7}, logitsOf(values), std::vector<float>{0.0f});
            ASSERT_EQ(result.tokens, (std::vector<std::int64_t>{7, 1})) << testCase.temperature;
            EXPECT_FALSE(result.completed);
            // The helper knows no temperature, so its value is compared only here. The
            // exponentials sum to about 25.51, which gives 2 - ln(25.51), roughly -1.239.
            if (testCase.temperature == 0.0f) {
                EXPECT_NEAR(result.logProbs[1], logSoftmax(values, 1), 1e-5);
            }
        }
    }
}

TEST(GreedyTokenSampler, TheOnlyOpenTokenHasLogProbZeroAndTheEndTokenCompletes) {
    std::vector<float> values(10, minusInfinity);
    // With one open token the sum is exp(-3) alone, so its log probability is -3 - (-3) = 0
    // whatever its logit. That is why the lists below can be compared exactly.
    values[eot] = -3.0f;
    auto sampler = samplerWith(0.0f, 5);
    const auto result = sampler.update(std::vector<std::int64_t>{1, 2}, logitsOf(values), std::vector<float>{0, -0.5f});
    EXPECT_EQ(result.tokens, (std::vector<std::int64_t>{1, 2, eot}));
    EXPECT_EQ(result.logProbs, (std::vector<float>{0, -0.5f, 0}));
    EXPECT_TRUE(result.completed);
}

TEST(GreedyTokenSampler, EverythingSuppressedIsADecodingFailureLoggedOnceWhenRendered) {
    using FendralCore::Logging;
    std::vector<std::string> messages;
    // The logger is shared by the whole process and this callback refers to a local vector, so it
    // must be removed before the test returns.
    Logging::shared().setLoggingCallback([&](const std::string& message) { messages.push_back(message); });
    Logging::shared().setLogLevel(Logging::LogLevel::error);
    auto sampler = samplerWith(0.0f, 5);
    try {
        sampler.update(std::vector<std::int64_t>{}, logitsOf(std::vector<float>(10, minusInfinity)), std::vector<float>{});
        // ADD_FAILURE lets the test go on, whereas FAIL would return at once and leave the
        // callback pointing at a destroyed vector.
        ADD_FAILURE() << "expected a decoding failure";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::decodingFailed);
        EXPECT_STREQ(error.what(), "Sampling error: every token is suppressed");
    }
    Logging::shared().setLoggingCallback(nullptr);
    Logging::shared().setLogLevel(Logging::LogLevel::none);
    // Comparing the whole list also catches a duplicate: throwing the error and reading its text
    // may together log one message only.
    EXPECT_EQ(messages, std::vector<std::string>{"Sampling error: every token is suppressed"});
}

TEST(TokenDraw, TopKPicksTheCandidateWhoseRunningSumFirstExceedsTheDraw) {
    const auto logits = logitsOf({std::log(0.2f), std::log(0.5f), minusInfinity, std::log(0.3f)});
    const struct {
        float fraction;
        std::int64_t token;
    } cases[] = {{0.0f, 1}, {0.45f, 1}, {0.55f, 3}, {0.75f, 3}, {0.85f, 0}, {0.999f, 0}, {1.0f, 1}};
    for (const auto& testCase : cases) {
        const auto drawn = Sablon::drawToken(logits, Float16(1.0f), 3,
                                             [&](float upperBound) { return testCase.fraction * upperBound; });
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->token, testCase.token) << testCase.fraction;
        // The tolerance allows for the logarithms having been rounded to half precision when the
        // logits were built.
        EXPECT_NEAR(drawn->logProb, std::log(testCase.token == 1 ? 0.5 : testCase.token == 3 ? 0.3 : 0.2), 2e-3);
    }
}

// Half-precision logits tie where single precision would see a small margin: the lowest id wins, at
// temperature 0 and at the k-th place of the top-k candidates.
TEST(TokenDraw, TiesGoToTheLowestId) {
    // These two sources reach the ends of the candidate list: zero selects the best candidate, and
    // the largest float below the upper bound selects the last one. The second therefore reveals
    // which id took the k-th place.
    const auto first = [](float) { return 0.0f; };
    const auto last = [](float upperBound) { return std::nextafter(upperBound, 0.0f); };
    const struct {
        std::string name;
        std::vector<float> logits;
        float temperature;
        std::int64_t topK;
        Sablon::UniformSource draw;
        std::int64_t token;
    } cases[] = {
        {"greedy tie between 6 and 2", {0, 0, 3.0f, 0, 0, 0, 3.0f}, 0.0f, 5, first, 2},
        // 1.00001 and 1.0 round to the same half: the reference would take token 4.
        {"greedy near-tie after rounding", {0, 1.0f, 0, 0, 1.00001f, 0}, 0.0f, 5, first, 1},
        {"top-1 tie", {0, 0, 3.0f, 0, 0, 0, 3.0f}, 1.0f, 1, last, 2},
        {"tie at the k-th place keeps the lower id", {2.0f, 1.0f, 0, 1.0f}, 1.0f, 2, last, 1},
        // Adjacent halves whose products with the reciprocal of 0.7 round to one half (4.1484375).
        {"scaled scores tie after rounding", {0, 2.9042969f, 0, 2.90625f}, 0.7f, 1, last, 1},
    };
    for (const auto& testCase : cases) {
        const auto drawn = Sablon::drawToken(logitsOf(testCase.logits), Float16(testCase.temperature), testCase.topK,
                                             testCase.draw);
        ASSERT_TRUE(drawn) << testCase.name;
        EXPECT_EQ(drawn->token, testCase.token) << testCase.name;
    }
}

// A search's proposals: the most probable tokens, best first, equal logits by the lower id, never a
// suppressed one, each with its whole-vocabulary log probability.
TEST(TokenDraw, MostProbableTokensComeInScoreOrderWithoutSuppressedOnes) {
    // The count is an upper limit: suppressed tokens are left out rather than used to fill it, so
    // four requested with two open gives two. In the tie case ids 0, 2 and 4 compete for the third
    // place and id 0 gets it.
    const struct {
        std::string name;
        std::vector<float> logits;
        std::int64_t count;
        std::vector<std::int64_t> tokens;
    } cases[] = {
        {"best first", {0.5f, 3.0f, -1.0f, 2.0f, 1.0f}, 3, {1, 3, 4}},
        {"ties by the lower id, also at the last place", {1.0f, 2.0f, 1.0f, 2.0f, 1.0f}, 3, {1, 3, 0}},
        {"suppressed tokens never", {minusInfinity, 1.0f, minusInfinity, 0.0f}, 4, {1, 3}},
        {"more asked than the vocabulary", {0.0f, 1.0f}, 5, {1, 0}},
        {"none asked", {0.0f, 1.0f}, 0, {}},
        {"everything suppressed", {minusInfinity, minusInfinity}, 2, {}},
    };
    for (const auto& testCase : cases) {
        const auto tokens = Sablon::mostProbableTokens(logitsOf(testCase.logits), testCase.count);
        std::vector<std::int64_t> ids;
        for (const auto& token : tokens) {
            ids.push_back(token.token);
            // Probabilities are taken over the full vocabulary, not just the returned tokens. For
            // logits 0 and 1, token 1 gets 1 - ln(1 + e), about -0.313, however many tokens were
            // asked for.
            EXPECT_NEAR(token.logProb, logSoftmax(testCase.logits, static_cast<std::size_t>(token.token)), 1e-5)
                << testCase.name;
        }
        EXPECT_EQ(ids, testCase.tokens) << testCase.name;
    }
}

TEST(TokenDraw, TopKOutsideTheVocabularyIsClamped) {
    const auto logits = logitsOf({0.0f, 1.0f, 2.0f});
    const auto last = [](float upperBound) { return std::nextafter(upperBound, 0.0f); };
    // Drawing the last candidate exposes the effective count. A request for 100 becomes all three
    // tokens, so the least probable, id 0, is drawn; 0 and -4 become one candidate, the best, id
    // 2.
    EXPECT_EQ(Sablon::drawToken(logits, Float16(1.0f), 100, last)->token, 0);
    EXPECT_EQ(Sablon::drawToken(logits, Float16(1.0f), 0, last)->token, 2);
    EXPECT_EQ(Sablon::drawToken(logits, Float16(1.0f), -4, last)->token, 2);
}

// An end token with log probability 0 is appended unless the list already ends in one, in which
// case the drawn value, here -0.3, is kept. An empty list becomes the end token alone, and both
// lists keep equal lengths.
TEST(GreedyTokenSampler, FinalizeEndsTheListWithTheEndToken) {
    const struct {
        std::vector<std::int64_t> tokens;
        std::vector<float> logProbs;
        std::vector<std::int64_t> expectedTokens;
        std::vector<float> expectedLogProbs;
    } cases[] = {
        {{1, 2, 3}, {0, -0.1f, -0.2f}, {1, 2, 3, eot}, {0, -0.1f, -0.2f, 0}},
        {{1, eot}, {0, -0.3f}, {1, eot}, {0, -0.3f}},
        {{}, {}, {eot}, {0}},
    };
    auto sampler = samplerWith(0.0f, 5);
    for (const auto& testCase : cases) {
        const auto result = sampler.finalize(testCase.tokens, testCase.logProbs);
        EXPECT_EQ(result.tokens, testCase.expectedTokens);
        EXPECT_EQ(result.logProbs, testCase.expectedLogProbs);
        EXPECT_TRUE(result.completed);
    }
}

// A seeded source repeats for its (seed, window, attempt) and for nothing else.
TEST(DrawSource, ASeedRepeatsTheDrawsOfItsWindowsAttempt) {
    // Takes the first eight values of a source. A run of eight makes a chance match between
    // different sources negligible, which the inequality checks below depend on.
    const auto draws = [](Sablon::UniformSource source) {
        std::vector<float> values;
        for (int i = 0; i < 8; ++i) values.push_back(source(1.0f));
        return values;
    };
    const auto reference = draws(Sablon::drawSource(7, 480000, 1));
    EXPECT_EQ(draws(Sablon::drawSource(7, 480000, 1)), reference);
    // The first three sources each change one part of the key: seed, window, then attempt. The
    // fourth has no seed, so it must not reproduce the seeded sequence.
    for (const auto& other : {Sablon::drawSource(8, 480000, 1), Sablon::drawSource(7, 0, 1), Sablon::drawSource(7, 480000, 2),
                              Sablon::drawSource(std::nullopt, 480000, 1)}) {
        EXPECT_NE(draws(other), reference);
    }
    // The upper bound must stay excluded, because drawToken treats a draw equal to it as exceeding
    // no running sum and returns the best candidate.
    for (const float value : reference) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

}  // namespace
