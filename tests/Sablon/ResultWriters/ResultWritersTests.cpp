/*
 * Checks how a transcription result becomes SubRip, WebVTT, plain text and JSON, both as strings
 * and as files on disk. Most tests pass a small hand-made result to a writer and compare the whole
 * output, so a changed space or line break fails them. Time formatting comes first, then cue
 * shaping by options, then file handling: failed writes, replaced files, refused names and
 * returned URLs. The last test follows bracketed sound tags, which the readable formats drop and
 * JSON keeps. Tests that write files use a temporary folder from the fixture.
 */
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/Models/Coding/JSONEncodingError.hpp"
#include "Sablon/ResultWriters/NonSpeechTags.hpp"
#include "Sablon/ResultWriters/WriteJSON.hpp"
#include "Sablon/ResultWriters/WriteSRT.hpp"
#include "Sablon/ResultWriters/WriteText.hpp"
#include "Sablon/ResultWriters/WriteVTT.hpp"
#include "Sablon/Models/TemporaryFolder.hpp"

namespace Sablon {
namespace {

// Opened as binary so the comparison sees the bytes as written, with no line ending translated.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Directory order is unspecified, so the callers compare only folders with at most one entry.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// Words left out give nullopt, a segment without word times, which differs from an empty list of
// words. The tokens and their log probabilities stay the same whatever the text is, so only times,
// text and words tell two segments apart.
TranscriptionSegment segment(float start, float end, std::string text,
                             std::optional<std::vector<WordTiming>> words = std::nullopt) {
    return {.id = 0, .seek = 0, .start = start, .end = end, .text = std::move(text), .tokens = {50364, 400},
            .tokenLogProbs = {{{50364, 0.0f}}, {{400, -0.25f}}}, .temperature = 0.2f, .avgLogprob = -0.5f,
            .compressionRatio = 1.5f, .noSpeechProb = 0.125f, .words = std::move(words)};
}

// Four segments of which three hold speech. The times pass one hour (3725.5 s is 1 h 2 min 5.5 s)
// so that the hours field is exercised, and the words belong to the third segment alone. The last
// segment has an empty word list, and its text must still be written.
TranscriptionResult sampleResult() {
    const std::vector<WordTiming> words{{" Hello", {1}, 2.0f, 2.5f, 0.9f}, {" big", {2}, 2.5f, 3.0f, 0.8f},
                                        {" world", {3}, 3.0f, 3725.5f, 0.7f}};
    // The engine's segments carry their window's special tokens; one holds nothing else.
    return {" First. Hello big world",
            {segment(0, 1.5f, "<|startoftranscript|><|0.00|> First.<|1.50|>"), segment(1.5f, 1.5f, "<|1.50|><|endoftext|>"),
             segment(1.5f, 3725.5f, " Hello big world", words),
             segment(3725.5f, 3726, " Last", std::vector<WordTiming>{})},
            "en",
            TranscriptionTimings{.pipelineStart = 12.5, .inputAudioSeconds = 30},
            std::nullopt};
}

// The marker stands between seconds and milliseconds. The flag forces the hours field; without it,
// hours appear once the time reaches 3600 s.
TEST(FormatTime, RoundsToTheMillisecond) {
    struct Case {
        float seconds;
        bool hours;
        std::string marker;
        std::string expected;
    };
    // Rounding has to happen on the whole time before it is split into fields: 59.9999 s becomes
    // 60000 ms and carries into the minute, and 3599.9996 s carries into the hour. Cutting off
    // instead of rounding would turn 16.62 into 619 ms. NaN and negative times give zero.
    const std::vector<Case> cases = {
        {3725.5f, true, ",", "01:02:05,500"},
        {65.25f, false, ".", "01:05.250"},
        {0, false, ".", "00:00.000"},
        {59.9999f, false, ".", "01:00.000"},
        {16.62f, true, ",", "00:00:16,620"},  // stored as 16.6199989
        {3599.9996f, false, ".", "01:00:00.000"},
        {3600, false, ".", "01:00:00.000"},
        {0.25f, true, ",", "00:00:00,250"},
        {std::numeric_limits<float>::quiet_NaN(), false, ".", "00:00.000"},
        {-3, false, ".", "00:00.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultWriting::formatTime(c.seconds, c.hours, c.marker), c.expected) << c.seconds;
    }
    // Infinity has no expected text here; the only demand is that formatting it does not throw.
    EXPECT_NO_THROW(ResultWriting::formatTime(std::numeric_limits<float>::infinity(), false, "."));
}

// These two functions keep the text as given, leading space included. The writers' cues below
// begin without that space, so trimming happens outside of them.
TEST(FormatCues, SubRipAndWebVTTLayouts) {
    EXPECT_EQ(ResultWriting::formatSegment(3, 1.5f, 65.25f, " Hi"), "3\n00:00:01,500 --> 00:01:05,250\n Hi\n\n");
    EXPECT_EQ(ResultWriting::formatTiming(1.5f, 65.25f, " Hi"), "00:01.500 --> 01:05.250\n Hi\n\n");
}

// GoogleTest builds a new fixture object for each test, so each one starts with a folder of its
// own and cannot see files from another.
class ResultWritersTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

// The second sample segment holds only special tokens and gives no cue. Numbers count the cues
// written, not the segments, so the third segment becomes cue 2 without a gap.
TEST_F(ResultWritersTest, SubRipHasOneNumberedCuePerSpokenSegment) {
    WriteSRT writer(folder.path().string());
    const auto url = writer.write(sampleResult(), "talk");
    EXPECT_EQ(url, "file://" + (folder.path() / "talk.srt").string());
    EXPECT_EQ(contentsOf(folder.path() / "talk.srt"),
              "1\n00:00:00,000 --> 00:00:01,500\nFirst.\n\n"
              "2\n00:00:01,500 --> 01:02:05,500\nHello big world\n\n"
              "3\n01:02:05,500 --> 01:02:06,000\nLast\n\n");
}

// Hours are decided for each time separately, so one cue can run from 00:01.500 to 01:02:05.500.
TEST_F(ResultWritersTest, WebVTTHasHeaderAndUnnumberedCues) {
    WriteVTT writer(folder.path().string());
    writer.write(sampleResult(), "talk");
    EXPECT_EQ(contentsOf(folder.path() / "talk.vtt"),
              "WEBVTT\n\n"
              "00:00.000 --> 00:01.500\nFirst.\n\n"
              "00:01.500 --> 01:02:05.500\nHello big world\n\n"
              "01:02:05.500 --> 01:02:06.000\nLast\n\n");
}

// A segment of five timed words, 10.0 to 12.5 s, the third said after a pause.
TranscriptionSegment timedSegment() {
    // The words leave a gap from 10.8 to 11.0 s, and the last one has no length (12.0 to 12.0)
    // while the segment goes on to 12.5. Both matter to the highlighting case below.
    const std::vector<WordTiming> words{{" One", {1}, 10.0f, 10.4f, 0.9f}, {" two,", {2}, 10.4f, 10.8f, 0.9f},
                                        {" three", {3}, 11.0f, 11.5f, 0.9f}, {" four", {4}, 11.5f, 12.0f, 0.9f},
                                        {" five.", {5}, 12.0f, 12.0f, 0.9f}};
    return segment(10.0f, 12.5f, "<|0.00|> One two, three four five.<|2.50|>", words);
}

// Shaping is tested through contents, which returns the text of the file, so these cases need no
// folder to write to.
TEST(SubtitleShaping, LinesCuesAndHighlights) {
    using Options = ResultWriting::Options;
    // Without word times there is nothing to tell when a line is spoken, so this segment can be
    // broken into lines but not into several cues.
    const auto untimed = segment(1.0f, 2.0f, " Hello there big world");
    // With a width of 13, "One two," has 8 characters and " three" would make 14, so the line
    // breaks there. A split cue starts at its first word and ends at its last (10.0 to 10.8), but
    // the final cue lasts until the segment's end at 12.5. In highlighting, the gap from 10.8 to
    // 11.0 shows the plain line, and "five.", having no length, gets no highlighted copy, only the
    // plain line from 12.0 to 12.5.
    const struct {
        const char* name;
        TranscriptionSegment segment;
        Options options;
        std::string srt;
    } cases[] = {
        {"one cue per segment, word times or not", timedSegment(), {},
         "1\n00:00:10,000 --> 00:00:12,500\nOne two, three four five.\n\n"},
        {"line width breaks between words", timedSegment(), {{"maxLineWidth", 13}},
         "1\n00:00:10,000 --> 00:00:12,500\nOne two,\nthree four\nfive.\n\n"},
        {"a word wider than the line has a line of its own", untimed, {{"maxLineWidth", 3}},
         "1\n00:00:01,000 --> 00:00:02,000\nHello\nthere\nbig\nworld\n\n"},
        {"words per line", untimed, {{"maxWordsPerLine", 3}},
         "1\n00:00:01,000 --> 00:00:02,000\nHello there big\nworld\n\n"},
        {"line count splits at word times", timedSegment(), {{"maxWordsPerLine", 2}, {"maxLineCount", 1}},
         "1\n00:00:10,000 --> 00:00:10,800\nOne two,\n\n"
         "2\n00:00:11,000 --> 00:00:12,000\nthree four\n\n"
         "3\n00:00:12,000 --> 00:00:12,500\nfive.\n\n"},
        {"line count needs word times to split", untimed, {{"maxWordsPerLine", 2}, {"maxLineCount", 1}},
         "1\n00:00:01,000 --> 00:00:02,000\nHello there\nbig world\n\n"},
        {"highlighting: one copy per word, the plain cue in gaps, no empty cue", timedSegment(),
         {{"highlightWords", true}, {"maxLineCount", 1}, {"maxWordsPerLine", 3}},
         "1\n00:00:10,000 --> 00:00:10,400\n<u>One</u> two, three\n\n"
         "2\n00:00:10,400 --> 00:00:10,800\nOne <u>two,</u> three\n\n"
         "3\n00:00:10,800 --> 00:00:11,000\nOne two, three\n\n"
         "4\n00:00:11,000 --> 00:00:11,500\nOne two, <u>three</u>\n\n"
         "5\n00:00:11,500 --> 00:00:12,000\n<u>four</u> five.\n\n"
         "6\n00:00:12,000 --> 00:00:12,500\nfour five.\n\n"},
        {"highlighting needs word times", untimed, {{"highlightWords", true}},
         "1\n00:00:01,000 --> 00:00:02,000\nHello there big world\n\n"},
    };
    for (const auto& c : cases) {
        const TranscriptionResult result("", {c.segment}, "en", {});
        EXPECT_EQ(WriteSRT("/").contents(result, c.options), c.srt) << c.name;
    }
    // Line breaking is the same for WebVTT as for SubRip at this width; only the header, the
    // numbering and the time format differ.
    const TranscriptionResult result("", {timedSegment()}, "en", {});
    EXPECT_EQ(WriteVTT("/").contents(result, Options{{"maxLineWidth", 13}}),
              "WEBVTT\n\n00:10.000 --> 00:12.500\nOne two,\nthree four\nfive.\n\n");
    // A zero width, a fractional line count and a number in place of a flag are each refused with
    // invalid_argument rather than rounded or converted.
    for (const Options& bad : {Options{{"maxLineWidth", 0}}, Options{{"maxLineCount", 2.5}},
                               Options{{"highlightWords", 1}}}) {
        EXPECT_THROW(WriteSRT("/").contents(result, bad), std::invalid_argument);
    }
}

// A transcript's "<", "&" and "-->" are text: WebVTT gets character references (its own highlight
// tags stay markup); SubRip has no references and keeps the text as said.
TEST(SubtitleShaping, WebVTTEscapesMarkupInTheText) {
    using Options = ResultWriting::Options;
    // The words spell the same text as the segment, so escaping is checked both where the cue
    // comes from the segment and where it is put together from words.
    const std::vector<WordTiming> words{{" I", {1}, 0.0f, 0.5f, 0.9f}, {" <3", {2}, 0.5f, 1.0f, 0.9f},
                                        {" R&D", {3}, 1.0f, 1.5f, 0.9f}, {" -->", {4}, 1.5f, 2.0f, 0.9f}};
    const TranscriptionResult result("", {segment(0.0f, 2.0f, " I <3 R&D -->", words)}, "en", {});
    // Escaping must come before the highlight tags are added: done afterwards it would turn the
    // writer's own <u> into text. The word "<3" therefore becomes <u>&lt;3</u>.
    const struct {
        const char* name;
        Options options;
        std::string vtt;
    } cases[] = {
        {"one cue per segment", {}, "00:00.000 --> 00:02.000\nI &lt;3 R&amp;D --&gt;\n\n"},
        {"shaped lines", {{"maxWordsPerLine", 2}}, "00:00.000 --> 00:02.000\nI &lt;3\nR&amp;D --&gt;\n\n"},
        {"highlighted words", {{"highlightWords", true}, {"maxLineCount", 1}, {"maxWordsPerLine", 2}},
         "00:00.000 --> 00:00.500\n<u>I</u> &lt;3\n\n00:00.500 --> 00:01.000\nI <u>&lt;3</u>\n\n"
         "00:01.000 --> 00:01.500\n<u>R&amp;D</u> --&gt;\n\n00:01.500 --> 00:02.000\nR&amp;D <u>--&gt;</u>\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteVTT("/").contents(result, c.options), "WEBVTT\n\n" + c.vtt) << c.name;
    EXPECT_EQ(WriteSRT("/").contents(result, Options{}), "1\n00:00:00,000 --> 00:00:02,000\nI <3 R&D -->\n\n");
}

// With no segments, the output has to come from the result's own text. Special tokens and outer
// spaces go, and one line feed ends the line.
TEST_F(ResultWritersTest, TextIsTheSpokenTextOnOneLine) {
    WriteText writer(folder.path().string());
    const TranscriptionResult result("<|en|> Hello world <|endoftext|>", {}, "en", {});
    EXPECT_EQ(writer.contents(result), "Hello world\n");
    writer.write(result, "talk");
    EXPECT_EQ(contentsOf(folder.path() / "talk.txt"), "Hello world\n");
}

// An empty transcript still produces a file: nothing at all for SubRip, but the header for WebVTT.
TEST_F(ResultWritersTest, ResultWithoutSegmentsGivesEmptySubtitles) {
    const TranscriptionResult empty("", {}, "en", {});
    WriteSRT(folder.path().string()).write(empty, "empty");
    WriteVTT(folder.path().string()).write(empty, "empty");
    EXPECT_EQ(contentsOf(folder.path() / "empty.srt"), "");
    EXPECT_EQ(contentsOf(folder.path() / "empty.vtt"), "WEBVTT\n\n");
}

// Writes the sample, reads it back and compares field by field. The decoded result equals the
// original only after the cleaning that the writer does, which the expected segments repeat by
// hand.
TEST_F(ResultWritersTest, JsonRoundTripsTheResult) {
    const auto original = sampleResult();
    WriteJSON writer(folder.path().string());
    const auto url = writer.write(original, "talk");
    EXPECT_EQ(url, "file://" + (folder.path() / "talk.json").string());

    const auto text = contentsOf(folder.path() / "talk.json");
    EXPECT_NE(text.find("\n  \"segments\""), std::string::npos) << "pretty-printed";
    const auto decoded = Coding::decodeText<TranscriptionResult>(text);
    EXPECT_EQ(decoded.text(), "First. Hello big world");
    // The expected list drops the segment made only of special tokens and strips them from the
    // first text. Token ids and log probabilities are left as they were, so the writer may clean
    // text but not tokens.
    auto spoken = original.segments();
    spoken.erase(spoken.begin() + 1);
    spoken[0].text = " First.";
    EXPECT_EQ(decoded.segments(), spoken) << "the spoken segments, tokens and all";
    EXPECT_EQ(decoded.language(), original.language());
    EXPECT_EQ(decoded.timings(), original.timings());
    EXPECT_EQ(decoded.seekTime(), std::nullopt);
    // A missing seek time is written as an explicit null, not left out.
    EXPECT_NE(text.find("\"seekTime\": null"), std::string::npos);
}

// JSON has no way to write infinity. One such field in one segment fails the whole write, and the
// folder must stay empty afterwards, without even a partial file.
TEST_F(ResultWritersTest, JsonRefusesNonFiniteNumbersWithoutLeavingAFile) {
    auto segments = sampleResult().segments();
    segments[0].compressionRatio = std::numeric_limits<float>::infinity();
    const TranscriptionResult result("x", segments, "en", {});
    WriteJSON writer(folder.path().string());
    EXPECT_THROW(writer.write(result, "bad"), JSONEncodingError);
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST_F(ResultWritersTest, FailedWritesReportTheErrorAndLeaveNothing) {
    // The writers do not create a missing folder; they report it as a filesystem error.
    const auto missing = (folder.path() / "missing").string();
    const auto result = sampleResult();
    EXPECT_THROW(WriteSRT(missing).write(result, "talk"), std::filesystem::filesystem_error);
    EXPECT_THROW(WriteVTT(missing).write(result, "talk"), std::filesystem::filesystem_error);
    EXPECT_THROW(WriteJSON(missing).write(result, "talk"), std::filesystem::filesystem_error);

    // A folder in the target's place makes the final rename fail after the data was written.
    std::filesystem::create_directory(folder.path() / "taken.srt");
    EXPECT_THROW(WriteSRT(folder.path().string()).write(result, "taken"), std::filesystem::filesystem_error);
    // The folder made above is the one entry left, so the data written before the failed rename
    // was removed too.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"taken.srt"});
}

// The second transcript is shorter than the first, so text left over from the older file would
// show in the comparison. The count of one also proves that no temporary file stays behind.
TEST_F(ResultWritersTest, RewritingReplacesTheWholeFile) {
    WriteSRT writer(folder.path().string());
    writer.write(sampleResult(), "talk");
    writer.write(TranscriptionResult("", {segment(0, 1, " Short")}, "en", {}), "talk");
    EXPECT_EQ(contentsOf(folder.path() / "talk.srt"), "1\n00:00:00,000 --> 00:00:01,000\nShort\n\n");
    EXPECT_EQ(filesIn(folder.path()).size(), 1u);
}

// The writer's folder lies inside the fixture's folder, so "../escape" would land where the last
// check looks for it. Separators, dot names and the empty name are refused before anything is
// written there.
TEST_F(ResultWritersTest, NamesThatLeaveTheFolderAreRefused) {
    std::filesystem::create_directory(folder.path() / "out");
    WriteVTT writer((folder.path() / "out").string());
    for (const std::string name : {"../escape", "a/b", "..", ".", ""}) {
        EXPECT_THROW(writer.write(sampleResult(), name), std::invalid_argument) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape.vtt"));
}

// Only the URL is escaped: a space becomes %20 and "#", which would otherwise start a fragment,
// becomes %23. The file on disk keeps its plain name. The comparison needs a temporary folder path
// that has nothing to escape itself.
TEST_F(ResultWritersTest, UrlsAreAbsoluteAndEscaped) {
    std::filesystem::create_directory(folder.path() / "my files");
    WriteVTT writer((folder.path() / "my files").string());
    const auto url = writer.write(sampleResult(), "a#b");
    EXPECT_EQ(url, "file://" + folder.path().string() + "/my%20files/a%23b.vtt");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "my files" / "a#b.vtt"));
}

// Tags of sounds that are not speech never reach text or subtitles; the JSON keeps what the model said.
TEST(NonSpeechTags, AreLeftOutOfWhatPeopleRead) {
    // A tag runs from "[" to the first "]", so " [a [b] c]" leaves " c]", and an unclosed "[b"
    // stays as text. Removing a tag between two words leaves one space, not two, while a tag at
    // the end leaves the space before it.
    const std::pair<std::string, std::string> texts[] = {
        {" [BLANK_AUDIO]", ""},
        {" Hello [MUSIC] world", " Hello world"},
        {" [MUSIC] Hello", " Hello"},
        {" Hello [MUSIC]", " Hello "},
        {" a [b", " a [b"},
        {" [a [b] c]", " c]"},
        {" Hello", " Hello"},
        {"", ""},
    };
    for (const auto& [text, expected] : texts) EXPECT_EQ(withoutNonSpeechTags(text), expected) << text;

    // This tag is spread over two timed words, so neither word holds both brackets. Both must go
    // together, or the words would no longer match the cleaned text.
    const std::vector<WordTiming> words{{" [upbeat", {1}, 0.0f, 0.5f, 0.9f}, {" music]", {2}, 0.5f, 1.0f, 0.8f},
                                        {" Hi", {3}, 1.0f, 1.5f, 0.7f}};
    const TranscriptionResult result{" [BLANK_AUDIO] [upbeat music] Hi",
                                     {segment(0, 2, " [BLANK_AUDIO]"), segment(2, 3, " [upbeat music] Hi", words),
                                      segment(3, 4, " [MUSIC]", std::vector<WordTiming>{{" [MUSIC]", {4}, 3, 4, 0.5f}})},
                                     "en", TranscriptionTimings{}, std::nullopt};
    // The first and third segments are nothing but tags and disappear completely; the second keeps
    // one word, and its text and word list agree.
    const auto readable = readableSegments(result.segments());
    ASSERT_EQ(readable.size(), 1u);
    EXPECT_EQ(readable[0].text, " Hi");
    ASSERT_TRUE(readable[0].words);
    ASSERT_EQ(readable[0].words->size(), 1u);
    EXPECT_EQ(readable[0].words->front().word, " Hi");

    EXPECT_EQ(WriteText(".").contents(result), "Hi\n");
    EXPECT_EQ(WriteSRT(".").contents(result).find('['), std::string::npos);
    EXPECT_EQ(WriteVTT(".").contents(result).find('['), std::string::npos);
    EXPECT_NE(WriteJSON(".").contents(result).find("[BLANK_AUDIO]"), std::string::npos);
}

}  // namespace
}  // namespace Sablon
