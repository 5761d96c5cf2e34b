#include <gtest/gtest.h>

#include "tools/sablon/ProgressBar.hpp"

namespace {

using tools::sablon::ProgressBar;

TEST(SablonProgressBar, LineShowsPercentTimesAndRealTimeFactor) {
    const struct {
        double fraction;
        double elapsed;
        std::optional<double> audioSeconds;
        const char* expected;
    } cases[] = {
        {0.0, 1.2, 60.0, "a.wav [........................]   0%  0:01 elapsed"},
        {0.5, 10, 60.0, "a.wav [############............]  50%  0:10 elapsed  0:10 left  RTF 0.33"},
        {1.0, 75, 600.0, "a.wav [########################] 100%  1:15 elapsed  0:00 left  RTF 0.12"},
        {0.25, 3, std::nullopt, "a.wav [######..................]  25%  0:03 elapsed  0:09 left"},
        {1.7, 3, std::nullopt, "a.wav [########################] 100%  0:03 elapsed  0:00 left"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ProgressBar::line("a.wav", testCase.fraction, testCase.elapsed, testCase.audioSeconds), testCase.expected);
    }
}

}  // namespace
