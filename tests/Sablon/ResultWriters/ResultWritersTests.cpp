#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/Models/Coding/JSONEncodingError.hpp"
#include "Sablon/ResultWriters/WriteJSON.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"
#include "Sablon/ResultWriters/WriteVTT.hpp"
#include "Sablon/Models/TemporaryFolder.hpp"

namespace Sablon {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TranscriptionSegment segment(float start, float end, std::string text,
                             std::optional<std::vector<WordTiming>> words = std::nullopt) {
    return {.id = 0, .seek = 0, .start = start, .end = end, .text = std::move(text), .tokens = {50364, 400},
            .tokenLogProbs = {{{50364, 0.0f}}, {{400, -0.25f}}}, .temperature = 0.2f, .avgLogprob = -0.5f,
            .compressionRatio = 1.5f, .noSpeechProb = 0.125f, .words = std::move(words)};
}

TranscriptionResult sampleResult() {
    const std::vector<WordTiming> words{{" Hello", {1}, 2.0f, 2.5f, 0.9f}, {" big", {2}, 2.5f, 3.0f, 0.8f},
                                        {" world", {3}, 3.0f, 3725.5f, 0.7f}};
    return {" First. Hello big world",
            {segment(0, 1.5f, " First."), segment(1.5f, 3725.5f, " Hello big world", words),
             segment(3725.5f, 3726, " Last", std::vector<WordTiming>{})},
            "en",
            TranscriptionTimings{.pipelineStart = 12.5, .inputAudioSeconds = 30},
            std::nullopt};
}

TEST(FormatTime, TruncatesEveryPart) {
    struct Case {
        float seconds;
        bool hours;
        std::string marker;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {3725.5f, true, ",", "01:02:05,500"},
        {65.25f, false, ".", "01:05.250"},
        {0, false, ".", "00:00.000"},
        {59.9999f, false, ".", "00:59.999"},
        {3600, false, ".", "01:00:00.000"},
        {0.25f, true, ",", "00:00:00,250"},
        {std::numeric_limits<float>::quiet_NaN(), false, ".", "00:00.000"},
        {-3, false, ".", "00:00.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultWriting::formatTime(c.seconds, c.hours, c.marker), c.expected) << c.seconds;
    }
    EXPECT_NO_THROW(ResultWriting::formatTime(std::numeric_limits<float>::infinity(), false, "."));
}

TEST(FormatCues, SubRipAndWebVTTLayouts) {
    EXPECT_EQ(ResultWriting::formatSegment(3, 1.5f, 65.25f, " Hi"), "3\n00:00:01,500 --> 00:01:05,250\n Hi\n\n");
    EXPECT_EQ(ResultWriting::formatTiming(1.5f, 65.25f, " Hi"), "00:01.500 --> 01:05.250\n Hi\n\n");
}

class ResultWritersTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

TEST_F(ResultWritersTest, SubRipHasOneNumberedCuePerWordOrSegment) {
    WriteSRT writer(folder.path().string());
    const auto url = writer.write(sampleResult(), "talk");
    EXPECT_EQ(url, "file://" + (folder.path() / "talk.srt").string());
    EXPECT_EQ(contentsOf(folder.path() / "talk.srt"),
              "1\n00:00:00,000 --> 00:00:01,500\n First.\n\n"
              "2\n00:00:02,000 --> 00:00:02,500\n Hello\n\n"
              "3\n00:00:02,500 --> 00:00:03,000\n big\n\n"
              "4\n00:00:03,000 --> 01:02:05,500\n world\n\n"
              "5\n01:02:05,500 --> 01:02:06,000\n Last\n\n");
}

TEST_F(ResultWritersTest, WebVTTHasHeaderAndUnnumberedCues) {
    WriteVTT writer(folder.path().string());
    writer.write(sampleResult(), "talk");
    EXPECT_EQ(contentsOf(folder.path() / "talk.vtt"),
              "WEBVTT\n\n"
              "00:00.000 --> 00:01.500\n First.\n\n"
              "00:02.000 --> 00:02.500\n Hello\n\n"
              "00:02.500 --> 00:03.000\n big\n\n"
              "00:03.000 --> 01:02:05.500\n world\n\n"
              "01:02:05.500 --> 01:02:06.000\n Last\n\n");
}

TEST_F(ResultWritersTest, ResultWithoutSegmentsGivesEmptySubtitles) {
    const TranscriptionResult empty("", {}, "en", {});
    WriteSRT(folder.path().string()).write(empty, "empty");
    WriteVTT(folder.path().string()).write(empty, "empty");
    EXPECT_EQ(contentsOf(folder.path() / "empty.srt"), "");
    EXPECT_EQ(contentsOf(folder.path() / "empty.vtt"), "WEBVTT\n\n");
}

TEST_F(ResultWritersTest, JsonRoundTripsTheResult) {
    const auto original = sampleResult();
    WriteJSON writer(folder.path().string());
    const auto url = writer.write(original, "talk");
    EXPECT_EQ(url, "file://" + (folder.path() / "talk.json").string());

    const auto text = contentsOf(folder.path() / "talk.json");
    EXPECT_NE(text.find("\n  \"segments\""), std::string::npos) << "pretty-printed";
    const auto decoded = Coding::decodeText<TranscriptionResult>(text);
    EXPECT_EQ(decoded.text(), original.text());
    EXPECT_EQ(decoded.segments(), original.segments());
    EXPECT_EQ(decoded.language(), original.language());
    EXPECT_EQ(decoded.timings(), original.timings());
    EXPECT_EQ(decoded.seekTime(), std::nullopt);
    EXPECT_NE(text.find("\"seekTime\": null"), std::string::npos);
}

TEST_F(ResultWritersTest, JsonRefusesNonFiniteNumbersWithoutLeavingAFile) {
    auto segments = sampleResult().segments();
    segments[0].compressionRatio = std::numeric_limits<float>::infinity();
    const TranscriptionResult result("x", segments, "en", {});
    WriteJSON writer(folder.path().string());
    EXPECT_THROW(writer.write(result, "bad"), JSONEncodingError);
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST_F(ResultWritersTest, FailedWritesReportTheErrorAndLeaveNothing) {
    const auto missing = (folder.path() / "missing").string();
    const auto result = sampleResult();
    EXPECT_THROW(WriteSRT(missing).write(result, "talk"), std::filesystem::filesystem_error);
    EXPECT_THROW(WriteVTT(missing).write(result, "talk"), std::filesystem::filesystem_error);
    EXPECT_THROW(WriteJSON(missing).write(result, "talk"), std::filesystem::filesystem_error);

    // A folder in the target's place makes the final rename fail after the data was written.
    std::filesystem::create_directory(folder.path() / "taken.srt");
    EXPECT_THROW(WriteSRT(folder.path().string()).write(result, "taken"), std::filesystem::filesystem_error);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"taken.srt"});
}

TEST_F(ResultWritersTest, RewritingReplacesTheWholeFile) {
    WriteSRT writer(folder.path().string());
    writer.write(sampleResult(), "talk");
    writer.write(TranscriptionResult("", {segment(0, 1, " Short")}, "en", {}), "talk");
    EXPECT_EQ(contentsOf(folder.path() / "talk.srt"), "1\n00:00:00,000 --> 00:00:01,000\n Short\n\n");
    EXPECT_EQ(filesIn(folder.path()).size(), 1u);
}

TEST_F(ResultWritersTest, NamesThatLeaveTheFolderAreRefused) {
    std::filesystem::create_directory(folder.path() / "out");
    WriteVTT writer((folder.path() / "out").string());
    for (const std::string name : {"../escape", "a/b", "..", ".", ""}) {
        EXPECT_THROW(writer.write(sampleResult(), name), std::invalid_argument) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape.vtt"));
}

TEST_F(ResultWritersTest, UrlsAreAbsoluteAndEscaped) {
    std::filesystem::create_directory(folder.path() / "my files");
    WriteVTT writer((folder.path() / "my files").string());
    const auto url = writer.write(sampleResult(), "a#b");
    EXPECT_EQ(url, "file://" + folder.path().string() + "/my%20files/a%23b.vtt");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "my files" / "a#b.vtt"));
}

}  // namespace
}  // namespace Sablon
