/*
 * Runs the sablon program's align command on a generated recording and a known text, and checks
 * the files and messages it produces. The fixture writes the audio once per test, text() stores
 * the words beside it, and align() assembles the arguments for runSablon. Results land in the
 * `out` folder under the name talk, read back as subtitles or JSON. The tests after the first
 * cover texts, files and languages that are refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::readText;
using SablonRuns::runSablon;

class SablonAlign : public ::testing::Test {
protected:
    // 16000 * 40 samples at 16000 per second make 40 seconds, the length that later checks rely
    // on.
    SablonAlign() : wave_(audio.writeWave("talk.wav", {std::vector<float>(16000 * 40, 0.01f)}, 16000)) {}

    // Each call overwrites the same talk.txt, so a test can use only its latest text. Binary mode
    // keeps the bytes exactly as given, including invalid UTF-8.
    fs::path text(const std::string& contents) const {
        const auto file = audio.folder() / "talk.txt";
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }
    std::vector<std::string> align(const fs::path& textFile, std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments{"align", wave_.string(), textFile.string(), "--model-folder",
                                           SablonRuns::modelFolder().string(), "--output-dir", outputs().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    fs::path outputs() const { return audio.folder() / "out"; }

    // Has to be declared before wave_: members are initialized in this order, and wave_ is made
    // with `audio`.
    TestAudioFiles audio;
    fs::path wave_;
};

TEST_F(SablonAlign, WritesSubtitlesByDefaultAndTheWordsInJSON) {
    const auto known = text("The first line is here.\nThe second one. And a third.\n");
    const auto subtitles = runSablon(align(known));
    ASSERT_EQ(subtitles.status, 0) << subtitles.err;
    const auto srt = readText(outputs() / "talk.srt");
    // The first subtitle has number 1 and starts within the first minute.
    EXPECT_EQ(srt.rfind("1\n00:00:", 0), 0u) << srt;
    // Each sentence is a line of its own, although the text has the last two on one line.
    for (const auto* line : {"The first line is here.", "The second one.", "And a third."}) {
        EXPECT_NE(srt.find(std::string("\n") + line + "\n"), std::string::npos) << srt;
    }

    const auto json = runSablon(align(known, {"--output-format", "json"}));
    ASSERT_EQ(json.status, 0) << json.err;
    const auto result = nlohmann::json::parse(readText(outputs() / "talk.json"));
    // The line break between the sentences has become a space.
    EXPECT_EQ(result["text"], "The first line is here. The second one. And a third.");
    ASSERT_EQ(result["segments"].size(), 3u);
    EXPECT_EQ(result["segments"][1]["words"].size(), 3u);
    // Carried across segments, so no word may start before the previous one has ended, even at a
    // segment's border.
    double previousEnd = 0;
    for (const auto& segment : result["segments"]) {
        for (const auto& word : segment["words"]) {
            EXPECT_GE(word["start"].get<double>(), previousEnd);
            EXPECT_LE(word["start"].get<double>(), word["end"].get<double>());
            previousEnd = word["end"].get<double>();
        }
    }
    EXPECT_LE(previousEnd, 40.0);
}

TEST_F(SablonAlign, TextThatCannotBeAlignedFailsTheRunNamingWhy) {
    std::string novel;
    // 60 lines of 12 words are 720 words, or 18 for each second of the audio.
    for (int line = 0; line < 60; ++line) novel += "This line is one of far more than forty seconds can hold.\n";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "The text holds no words to align"},
        {"\n \t\n", "The text holds no words to align"},
        {"caf\xe9 au lait", "The text is not UTF-8"},
        {novel, "The text is longer than the audio can hold"},
    };
    for (const auto& [contents, reason] : cases) {
        const auto run = runSablon(align(text(contents)));
        EXPECT_EQ(run.status, 1) << reason;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        // The output folder is new for this test, so a subtitle file here could only come from a
        // refused run.
        EXPECT_FALSE(fs::exists(outputs() / "talk.srt"));
    }
}

// A missing file ends with status 1, a language that can't be used with status 2.
TEST_F(SablonAlign, MissingFilesAndLanguagesTheModelCannotTakeAreRefused) {
    const auto missingText = runSablon(align(audio.folder() / "nothing.txt"));
    EXPECT_EQ(missingText.status, 1);
    EXPECT_NE(missingText.err.find("nothing.txt: no such file"), std::string::npos) << missingText.err;

    // Built by hand because align() always passes the fixture's existing recording.
    const auto missingAudio = runSablon({"align", (audio.folder() / "nothing.wav").string(), text("Hello.").string(),
                                         "--model-folder", SablonRuns::modelFolder().string()});
    EXPECT_EQ(missingAudio.status, 1);
    EXPECT_NE(missingAudio.err.find("nothing.wav: no such file"), std::string::npos) << missingAudio.err;

    const auto unknown = runSablon(align(text("Hello."), {"--language", "klingon"}));
    EXPECT_EQ(unknown.status, 2);
    // Unlike "klingon", "de" is refused on account of the model, and the message has to say so.
    const auto english = runSablon(align(text("Hallo."), {"--language", "de"}));
    EXPECT_EQ(english.status, 2);
    EXPECT_NE(english.err.find("English-only"), std::string::npos) << english.err;
}

}  // namespace
