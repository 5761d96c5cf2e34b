/*
 * Runs DecodingFallback::fromRules over a table of window measurements and compares the verdict,
 * which names the rule that decided and whether to retry, or is empty when no rule applies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Sablon/TextDecoder/DecodingFallback.hpp"

namespace {

using Sablon::DecodingFallback;
using Sablon::DecodingOptions;

// The cases fix the order of the rules: silence, first token, compression ratio, log probability.
// Silence needs both a no-speech probability above its threshold and an average log probability
// below its own. At 0.97 and -0.3 the window is therefore not silent, and its compression ratio of
// 46 decides.
TEST(DecodingFallback, TheFirstApplicableRuleDecides) {
    // Every ordered comparison with NaN is false, so no rule may apply. A rule written as a
    // negated comparison would break this case.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::string name;
        DecodingOptions options;
        bool firstTokenTooLow;
        float noSpeechProb;
        float compressionRatio;
        float avgLogProb;
        std::optional<DecodingFallback> verdict;
    } cases[] = {
        {"log probability", DecodingOptions(), false, 0, 2.0f, -1.2f, DecodingFallback{true, "logProbThreshold"}},
        {"compression before log probability", DecodingOptions(), false, 0, 2.5f, -1.2f,
         DecodingFallback{true, "compressionRatioThreshold"}},
        {"first token before the other retries", DecodingOptions(), true, 0.5f, 2.5f, -1.2f,
         DecodingFallback{true, "firstTokenLogProbThreshold"}},
        {"silence before an improbable first token", DecodingOptions(), true, 0.9f, 2.5f, -1.2f,
         DecodingFallback{false, "silence"}},
        {"silence needs no retry", DecodingOptions(), false, 0.7f, 2.5f, -1.2f, DecodingFallback{false, "silence"}},
        {"a confident loop is retried despite the no-speech probability", DecodingOptions(), false, 0.97f, 46.0f,
         -0.3f, DecodingFallback{true, "compressionRatioThreshold"}},
        {"no silence without a log-probability threshold", DecodingOptions({.logProbThreshold = std::nullopt}), false,
         0.9f, 2.5f, -1.2f, DecodingFallback{true, "compressionRatioThreshold"}},
        {"nothing applies", DecodingOptions(), false, 0, 2.0f, -0.5f, std::nullopt},
        {"thresholds compare strictly", DecodingOptions(), false, 0.6f, 2.4f, -1.0f, std::nullopt},
        {"NaN never applies", DecodingOptions(), false, nan, nan, nan, std::nullopt},
        {"absent thresholds never apply",
         DecodingOptions({.compressionRatioThreshold = std::nullopt, .logProbThreshold = std::nullopt}), false, 0, 9.0f,
         -9.0f, std::nullopt},
        {"a negative no-speech threshold calls an improbable window silent", DecodingOptions({.noSpeechThreshold = -0.1f}),
         false, 0, 2.5f, -1.2f, DecodingFallback{false, "silence"}},
        {"a probable window is never silent", DecodingOptions({.noSpeechThreshold = -0.1f}), false, 0, 2.0f, -0.5f,
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        // Measurements equal to the default thresholds, 0.6, 2.4 and -1.0, give no verdict, so a
        // change from a strict comparison to an inclusive one shows up here. With a no-speech
        // threshold of -0.1 even a probability of 0 exceeds it, which leaves the log probability
        // to decide: -1.2 is silent, -0.5 is not.
        EXPECT_EQ(DecodingFallback::fromRules(testCase.options, testCase.firstTokenTooLow, testCase.noSpeechProb,
                                              testCase.compressionRatio, testCase.avgLogProb),
                  testCase.verdict)
            << testCase.name;
    }
}

}  // namespace
