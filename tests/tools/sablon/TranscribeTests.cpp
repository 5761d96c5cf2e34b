#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include <nlohmann/json.hpp>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::runSablon;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<float> tone(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = 0.3f * std::sin(2 * static_cast<float>(M_PI) * 220 * static_cast<float>(index) / 16000);
    }
    return samples;
}

class SablonTranscribe : public ::testing::Test {
protected:
    fs::path wave(const std::string& name, double seconds = 3) const { return audio.writeWave(name, {tone(seconds)}, 16000); }
    std::vector<std::string> transcribe(const std::vector<fs::path>& files, std::vector<std::string> extra) const {
        std::vector<std::string> arguments{"transcribe", "--model-folder", SablonRuns::modelFolder().string()};
        for (const auto& file : files) arguments.push_back(file.string());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    fs::path outputs() const { return audio.folder() / "out"; }

    TestAudioFiles audio;
};

TEST_F(SablonTranscribe, EveryFormatIsWrittenAndParses) {
    const auto run = runSablon(transcribe({wave("speech.wav")}, {"--output-format", "all", "--output-dir", outputs().string(),
                                                                 "--word-timestamps", "--language", "en"}));
    ASSERT_EQ(run.status, 0) << run.err;

    const auto json = nlohmann::json::parse(readText(outputs() / "speech.json"));
    for (const auto* key : {"text", "segments", "language", "timings"}) EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["language"], "en");
    EXPECT_GT(json["timings"]["inputAudioSeconds"].get<double>(), 2.9);

    // Cues, if any, are numbered "hh:mm:ss,mmm --> hh:mm:ss,mmm" blocks; WebVTT starts with its header.
    const std::regex srt(R"(((\d+)\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}\n[^\n]*\n\n)*)");
    EXPECT_TRUE(std::regex_match(readText(outputs() / "speech.srt"), srt));
    // The random weights end each window at once: no special token may show as text.
    EXPECT_EQ(readText(outputs() / "speech.srt").find("<|"), std::string::npos);
    EXPECT_EQ(readText(outputs() / "speech.vtt").find("<|"), std::string::npos);
    EXPECT_EQ(readText(outputs() / "speech.vtt").rfind("WEBVTT\n\n", 0), 0u);
    EXPECT_EQ(readText(outputs() / "speech.txt").back(), '\n');
    EXPECT_NE(run.err.find("wrote " + (outputs() / "speech.srt").string()), std::string::npos) << run.err;
}

TEST_F(SablonTranscribe, TextGoesToStandardOutputByDefault) {
    const auto one = runSablon(transcribe({wave("one.wav")}, {"--quiet"}));
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "\n");  // the random weights transcribe nothing
    EXPECT_EQ(one.err, "");

    const auto two = runSablon(transcribe({wave("one.wav"), wave("two.wav")}, {"--quiet"}));
    EXPECT_EQ(two.out, "==> " + (audio.folder() / "one.wav").string() + " <==\n\n==> " +
                           (audio.folder() / "two.wav").string() + " <==\n\n");
}

TEST_F(SablonTranscribe, AnUnreadableFileFailsTheRunWithoutLosingTheOthers) {
    const auto broken = audio.folder() / "broken.wav";
    std::ofstream(broken) << "not audio at all";
    const auto run = runSablon(transcribe({wave("first.wav"), broken, wave("last.wav")},
                                          {"--output-format", "srt", "--output-dir", outputs().string()}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(outputs() / "first.srt"));
    EXPECT_TRUE(fs::exists(outputs() / "last.srt"));
    EXPECT_FALSE(fs::exists(outputs() / "broken.srt"));
    EXPECT_NE(run.err.find("sablon: " + broken.string() + ": "), std::string::npos) << run.err;
}

TEST_F(SablonTranscribe, LongAudioInVoiceActivityChunksGivesOneResult) {
    const auto run = runSablon(transcribe({wave("long.wav", 45)}, {"--chunking", "vad", "--workers", "2",
                                                                  "--output-format", "json", "--output-dir",
                                                                  outputs().string()}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(nlohmann::json::parse(readText(outputs() / "long.json")).contains("segments"));
}

TEST_F(SablonTranscribe, ThreadsAndBFloat16ProductsGiveTheSameText) {
    const auto plain = runSablon(transcribe({wave("a.wav")}, {"--quiet"}));
    const auto tuned = runSablon(transcribe({wave("a.wav")}, {"--quiet", "--threads", "1", "--bfloat16"}));
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    EXPECT_EQ(tuned.out, plain.out);
}

TEST_F(SablonTranscribe, AFolderWithoutModelsFailsTheRun) {
    const auto run = runSablon({"transcribe", wave("a.wav").string(), "--model-folder", audio.folder().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Model file not found at "), std::string::npos) << run.err;
}

TEST_F(SablonTranscribe, DetectLanguageNeedsAMultilingualModel) {
    const auto file = wave("speech.wav");
    const auto multilingual = runSablon({"detect-language", file.string(), "--model-folder",
                                         SablonRuns::modelFolder("whisper-multilingual-tokenizer").string()});
    EXPECT_EQ(multilingual.status, 0) << multilingual.err;
    EXPECT_TRUE(std::regex_match(multilingual.out, std::regex(file.string() + R"(: [a-z]{2,3} [01]\.\d{3}\n)")))
        << multilingual.out;

    const auto english = runSablon({"detect-language", file.string(), "--model-folder", SablonRuns::modelFolder().string()});
    EXPECT_EQ(english.status, 1);
    EXPECT_NE(english.err.find("Language detection not supported"), std::string::npos) << english.err;
}

// The program itself: statuses and streams as a shell sees them.
TEST_F(SablonTranscribe, TheProgramExitsWithItsStatus) {
    tools::ChildProcess version(SABLON_PROGRAM, {"--version"});
    const auto shown = version.finish();
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.standardOutput.rfind("sablon ", 0), 0u);

    tools::ChildProcess usage(SABLON_PROGRAM, {"transcribe"});
    const auto refused = usage.finish();
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.standardOutput, "");

    tools::ChildProcess run(SABLON_PROGRAM, transcribe({wave("a.wav")}, {"--output-format", "vtt", "--output-dir",
                                                                         outputs().string()}));
    const auto ran = run.finish();
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_TRUE(fs::exists(outputs() / "a.vtt"));
    EXPECT_EQ(ran.standardError.find('\r'), std::string::npos);  // no progress bar off a terminal
}

}  // namespace
