/*
 * Kills a transcription part-way and checks that --resume takes it up from the partial result on
 * disk. The fixture writes a 300-second tone and builds the commands; killAfter starts the real
 * program, holds it back through a small pipe and kills it at a known window, which leaves
 * long.partial.json in the output folder. The tests then resume, either to the same segments and
 * text as an unbroken run, or to a refusal when audio, model, options or the partial file do not
 * fit. The refusals run in this process through runSablon.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::readText;
using SablonRuns::runSablon;

// A sine at 16,000 samples a second, so 300 s make 4,800,000. The frequency lets two files have
// the same name and length but different content.
std::vector<float> tone(double seconds, float frequency = 220) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = 0.3f * std::sin(2 * static_cast<float>(M_PI) * frequency * static_cast<float>(index) / 16000);
    }
    return samples;
}

// Each search goes on one character after the last hit, so no window start is counted twice.
int windowsStarted(const std::string& log) {
    int count = 0;
    for (auto at = log.find("Decoding Seek: "); at != std::string::npos; at = log.find("Decoding Seek: ", at + 1)) ++count;
    return count;
}

// Runs of a 300-s file (ten windows) into one folder, as JSON.
class SablonResume : public ::testing::Test {
protected:
    SablonResume() : long_(audio.writeWave("long.wav", {tone(300)}, 16000)) {}

    // The killed run and its resume get the same options from here, so they agree unless extra,
    // which goes last, adds the difference a test is about.
    std::vector<std::string> transcribe(std::vector<std::string> extra, const fs::path& file) const {
        std::vector<std::string> arguments{"transcribe", file.string(), "--model-folder", SablonRuns::modelFolder().string(),
                                           "--output-format", "json", "--output-dir", outputs().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    std::vector<std::string> transcribe(std::vector<std::string> extra = {}) const { return transcribe(extra, long_); }
    fs::path outputs() const { return audio.folder() / "out"; }
    // The partial result lies beside the results, under the input's name without its extension:
    // long.wav gives long.partial.json.
    fs::path partial() const { return outputs() / "long.partial.json"; }

    // A run killed once `windows` windows are done: its log goes to a pipe of one page that is read
    // only up to the start of the next window, so the run gets no further before the kill.
    void killAfter(int windows) const {
        // --verbose is needed for the log lines counted below; the loop finds the windows by them.
        tools::ChildProcess child(SABLON_PROGRAM, transcribe({"--verbose"}), 4096);
        // One more start is read than windows are to be done: for windows = 1 the loop ends at the
        // second start, by which time the first window is complete.
        for (int started = 0; started <= windows;) {
            if (child.readErrorLine().rfind("Decoding Seek: ", 0) == 0) ++started;
        }
        // SIGKILL cannot be caught, so whatever is on disk was written before it and not on the
        // way out.
        ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
        EXPECT_EQ(child.awaitExit().signal, SIGKILL);
    }

    // Must stay declared before long_: members are built in this order, and the constructor writes
    // long_ through audio.
    TestAudioFiles audio;
    fs::path long_;
};

TEST_F(SablonResume, AKilledRunGoesOnFromItsLastWindowToTheSameResult) {
    const auto whole = runSablon(transcribe());
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_FALSE(fs::exists(partial())) << "a finished run leaves no partial result";
    const auto expected = nlohmann::json::parse(readText(outputs() / "long.json"));
    // Removed so that the checks for long.json below speak of the later runs alone.
    fs::remove(outputs() / "long.json");

    for (const int windows : {1, 4}) {
        SCOPED_TRACE("killed after window " + std::to_string(windows));
        killAfter(windows);
        const auto kept = nlohmann::json::parse(readText(partial()));
        EXPECT_EQ(kept["incomplete"], true);
        // The position is in samples: a window is 30 s * 16,000 = 480,000, so after four windows
        // it is 1,920,000, which the resumed run reports as 120.00 s.
        EXPECT_EQ(kept["checkpoint"]["seek"], windows * 480000);
        EXPECT_FALSE(fs::exists(outputs() / "long.json"));

        tools::ChildProcess resumed(SABLON_PROGRAM, transcribe({"--resume", "--verbose"}));
        const auto outcome = resumed.finish();
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError.substr(0, 2000);
        EXPECT_NE(outcome.standardError.find("resuming from " + partial().string() + " at " +
                                             std::to_string(windows * 30) + ".00 s"),
                  std::string::npos);
        // Only the missing windows are decoded again: six of the ten after a kill at four.
        EXPECT_EQ(windowsStarted(outcome.standardError), 10 - windows);
        const auto result = nlohmann::json::parse(readText(outputs() / "long.json"));
        // Segments and text are compared and not the whole file, which also holds timings that
        // differ from run to run.
        EXPECT_EQ(result["segments"], expected["segments"]);
        EXPECT_EQ(result["text"], expected["text"]);
        EXPECT_FALSE(fs::exists(partial()));
        fs::remove(outputs() / "long.json");
    }
}

TEST_F(SablonResume, AResumeOfOtherAudioModelOrOptionsIsRefusedAndKeepsThePartialResult) {
    killAfter(2);
    // Kept as raw text, so that even a rewrite with equal content but another layout would be
    // noticed.
    const auto kept = readText(partial());
    // The same name in another folder, with other samples.
    fs::create_directories(audio.folder() / "other");
    // Both inputs are called long.wav and last 300 s, so the resume meets the same
    // long.partial.json and only the samples tell them apart.
    const auto otherAudio = audio.writeWave("other/long.wav", {tone(300, 330)}, 16000);
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {transcribe({"--resume", "--beam-size", "2"}), "the options differ from " + partial().string() + "'s: beamSize: "},
        {transcribe({"--resume", "--language", "en"}), "language: absent then, \"en\" now"},
        {transcribe({"--resume"}, otherAudio), "the audio file differs from " + partial().string() + "'s: sha256: "},
        {{"transcribe", long_.string(), "--model-folder", SablonRuns::modelFolder("whisper-multilingual-tokenizer").string(),
          "--output-format", "json", "--output-dir", outputs().string(), "--resume"},
         "the model differs from " + partial().string() + "'s: folder: "},
    };
    for (const auto& [arguments, reason] : cases) {
        const auto run = runSablon(arguments);
        // Status 1, not 2: the options are valid, but the partial result on disk does not fit
        // them.
        EXPECT_EQ(run.status, 1) << reason;
        EXPECT_NE(run.err.find("cannot resume: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        // A refusal leaves the partial result byte for byte, so a resume with the right arguments
        // stays possible.
        EXPECT_EQ(readText(partial()), kept);
        EXPECT_FALSE(fs::exists(outputs() / "long.json"));
    }

    // Three ways to be unusable: the format mark without the rest, valid JSON without the mark,
    // and JSON that breaks off.
    for (const std::string broken : {"{\"partialResultFormat\": 1}", "{\"text\": \"hello\"}", "{\"partialResultF"}) {
        // The temporary stream ends with this statement, which closes the file before the run
        // reads it.
        std::ofstream(partial()) << broken;
        const auto run = runSablon(transcribe({"--resume"}));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("cannot resume: " + partial().string() + " is not a partial result of this sablon"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(SablonResume, WithNothingToResumeTheRunStartsAtTheBeginning) {
    // A missing partial result is no error, so one command line serves for the first run and for a
    // repeat.
    const auto run = runSablon(transcribe({"--resume"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no partial result " + partial().string() + " to resume from: starting at the beginning"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(outputs() / "long.json"));
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(SablonResume, APartialResultThatWouldOverwriteAnInputIsRefused) {
    // long.wav, with its own folder as the output folder, would keep its partial result under just
    // this name, which here belongs to the second input.
    const auto input = audio.folder() / "long.partial.json";
    std::ofstream(input) << "not a partial result but the user's own file";
    const auto run = runSablon({"transcribe", long_.string(), input.string(), "--model-folder",
                                SablonRuns::modelFolder().string(), "--output-format", "srt", "--output-dir",
                                audio.folder().string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the partial result " + input.string() + " would overwrite the input"), std::string::npos)
        << run.err;
    EXPECT_EQ(readText(input), "not a partial result but the user's own file");
}

TEST_F(SablonResume, ResumingWhatCannotBeResumedIsAUsageError) {
    for (const auto& arguments : {transcribe({"--resume", "--chunking", "vad"}),
                                  std::vector<std::string>{"transcribe", "-", "--resume", "--model-folder",
                                                           SablonRuns::modelFolder().string()}}) {
        const auto run = runSablon(arguments);
        // Status 2 marks the combination of options itself as wrong, whatever is on disk.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("--resume"), std::string::npos) << run.err;
    }
}

}  // namespace
