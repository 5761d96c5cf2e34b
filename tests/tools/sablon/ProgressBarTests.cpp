/*
 * Checks the text of the progress line without a terminal or a clock: ProgressBar::line gets the
 * name, fraction, elapsed seconds, audio length, width and, for downloads, byte counts, and
 * returns the line. Three tables fix exact lines for transcriptions, downloads and narrow
 * terminals. The last test tries each width from 1 to 140 with awkward names and measures the
 * result in terminal columns.
 */
#include <gtest/gtest.h>

#include "Platform/Text/CharacterClasses.hpp"
#include "Platform/Text/Utf8.hpp"
#include "tools/sablon/ProgressBar.hpp"

namespace {

using tools::sablon::ProgressBar;

// A Chinese character is three bytes in UTF-8 and one code point but takes two columns, so neither
// size() nor a count of code points would do.
std::size_t columnsOf(const std::string& line) {
    std::size_t columns = 0;
    for (const auto character : Platform::Text::codePoints(line)) columns += Platform::Text::terminalColumns(character);
    return columns;
}

// Time left is elapsed * (1 - fraction) / fraction: 3 * 0.75 / 0.25 = 9 s. RTF is elapsed time per
// second of audio done: 10 / (0.5 * 60) = 0.33. Neither is shown at fraction 0, where both would
// divide by zero, and RTF also needs the audio's length. A fraction above 1 shows as 100%.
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
        EXPECT_EQ(ProgressBar::line("a.wav", testCase.fraction, testCase.elapsed, testCase.audioSeconds, 200),
                  testCase.expected);
    }
}

// In the cached row 37.5 MB in 5 s give 7.5 MB/s, and the missing 151 - 113.25 = 37.75 MB take
// about 5 s at that rate.
TEST(SablonProgressBar, DownloadsShowBytesRateAndTimeLeftAtThatRate) {
    using tools::sablon::ByteCounts;
    const struct {
        double fraction;
        double elapsed;
        ByteCounts bytes;
        std::size_t columns;
        const char* expected;
    } cases[] = {
        {0.0, 0.0, {0, 151'000'000, 0}, 200, "tiny [........................]   0%  0.0/151.0 MB  0:00 elapsed"},
        {0.5, 5.0, {75'500'000, 151'000'000, 75'500'000}, 200,
         "tiny [############............]  50%  75.5/151.0 MB  0:05 left  15.1 MB/s  0:05 elapsed"},
        // Half of it was cached: the rate counts only what came over the network.
        {0.75, 5.0, {113'250'000, 151'000'000, 37'500'000}, 200,
         "tiny [##################......]  75%  113.2/151.0 MB  0:05 left  7.5 MB/s  0:05 elapsed"},
        {0.5, 5.0, {75'500'000, 151'000'000, 75'500'000}, 60, "tiny [############............]  50%  75.5/151.0 MB"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ProgressBar::line("tiny", testCase.fraction, testCase.elapsed, std::nullopt, testCase.columns,
                                    testCase.bytes),
                  testCase.expected);
    }
}

// The name shrinks from 47 characters to 32 at width 100, where the line is 99 long, and to 12 at
// width 80. Then details go from the right, next the bar drops from 24 cells to 8, and at width 10
// the name is gone and the bar is cut.
TEST(SablonProgressBar, NarrowTerminalsShortenTheNameFirst) {
    const std::string name = "a-very-long-recording-name-from-the-meeting.wav";
    const struct {
        std::size_t columns;
        const char* expected;
    } cases[] = {
        {200, "a-very-long-recording-name-from-the-meeting.wav [############............]  50%  0:10 elapsed  "
              "0:10 left  RTF 0.33"},
        {100, "a-very-long-rec...he-meeting.wav [############............]  50%  0:10 elapsed  0:10 left  RTF 0.33"},
        {80, "a-ver....wav [############............]  50%  0:10 elapsed  0:10 left  RTF 0.33"},
        {60, "a-ver....wav [############............]  50%  0:10 elapsed"},
        {30, "a-ver....wav [####....]  50%"},
        {10, "[####...."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ProgressBar::line(name, 0.5, 10, 60.0, testCase.columns), testCase.expected) << testCase.columns;
    }
}

TEST(SablonProgressBar, EveryWidthLeavesTheLastColumnFree) {
    // Wide characters take two columns; a control character in a name must not move the cursor.
    for (const std::string name : {"talk.wav", "会議の録音ファイル名がとても長い場合.mp3", "new\nline\033[2J.wav", ""}) {
        for (std::size_t columns = 1; columns <= 140; ++columns) {
            const auto line = ProgressBar::line(name, 0.37, 123, 600.0, columns);
            // At 80 columns the line may take 79. At width 1 the bound is 2, since less than 1
            // would allow only an empty line.
            EXPECT_LT(columnsOf(line), std::max<std::size_t>(columns, 2)) << name << " in " << columns;
            EXPECT_EQ(line.find_first_of("\n\r\033"), std::string::npos) << name << " in " << columns;
        }
    }
}

}  // namespace
