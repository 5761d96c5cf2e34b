/*
 * Transcribes generated tones with a model of random weights and checks what surrounds the
 * recognition: result files and their names, streams, exit statuses, refusals, language detection,
 * signals and the choice of kernels. The fixture writes wave files into the test's folder, builds
 * the command and names an output folder that is not there yet. Commands run in this process
 * through runSablon; where signals, file descriptors or pipes matter, the program itself is
 * started as a ChildProcess. Status 0 stands for success, 1 for a failed run, 2 for a usage error
 * and 128 plus the signal's number for an interrupted run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <thread>

#include <csignal>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/ML/Primitives/InstructionSet.hpp"
#include "ProjectVersion.hpp"
#include "ScopedEnvironment.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/sablon/ResultOutput.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::readText;
using SablonRuns::runSablon;

// A 220 Hz sine at 16,000 samples a second, so the default 3 s of wave() make 48,000 samples. The
// amplitude of 0.3 stays well inside the range from -1 to 1.
std::vector<float> tone(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = 0.3f * std::sin(2 * static_cast<float>(M_PI) * 220 * static_cast<float>(index) / 16000);
    }
    return samples;
}

class SablonTranscribe : public ::testing::Test {
protected:
    // The extension is only part of the name: the content is WAV data also for talk.mp3 or
    // clip.json.
    fs::path wave(const std::string& name, double seconds = 3) const { return audio.writeWave(name, {tone(seconds)}, 16000); }
    // The files come before extra, so a test can end the command with options or leave them out
    // without touching the list of files.
    std::vector<std::string> transcribe(const std::vector<fs::path>& files, std::vector<std::string> extra) const {
        std::vector<std::string> arguments{"transcribe", "--model-folder", SablonRuns::modelFolder().string()};
        for (const auto& file : files) arguments.push_back(file.string());
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // Not created here. Tests that check whether the folder exists rely on the program being the
    // one that makes it.
    fs::path outputs() const { return audio.folder() / "out"; }

    TestAudioFiles audio;
};

TEST_F(SablonTranscribe, EveryFormatIsWrittenAndParses) {
    const auto run = runSablon(transcribe({wave("speech.wav")}, {"--output-format", "all", "--output-dir", outputs().string(),
                                                                 "--word-timestamps", "--language", "en"}));
    ASSERT_EQ(run.status, 0) << run.err;

    const auto json = nlohmann::json::parse(readText(outputs() / "speech.json"));
    // Only the presence of these keys is checked, since random weights give no text worth
    // comparing.
    for (const auto* key : {"text", "segments", "language", "timings"}) EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["language"], "en");
    // The tone lasts 3 s; 2.9 leaves room for rounding but would catch audio that was cut short.
    EXPECT_GT(json["timings"]["inputAudioSeconds"].get<double>(), 2.9);

    // Cues, if any, are numbered "hh:mm:ss,mmm --> hh:mm:ss,mmm" blocks; WebVTT starts with its header.
    const std::regex srt(R"(((\d+)\n\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}\n[^\n]*\n\n)*)");
    // regex_match needs the whole file to fit, so stray text between cues fails. The group may
    // repeat zero times, so a file without cues passes.
    EXPECT_TRUE(std::regex_match(readText(outputs() / "speech.srt"), srt));
    // The random weights end each window at once: no special token may show as text.
    EXPECT_EQ(readText(outputs() / "speech.srt").find("<|"), std::string::npos);
    EXPECT_EQ(readText(outputs() / "speech.vtt").find("<|"), std::string::npos);
    // rfind with position 0 looks at the very start and nowhere else, so a result of 0 means that
    // the text begins with the header.
    EXPECT_EQ(readText(outputs() / "speech.vtt").rfind("WEBVTT\n\n", 0), 0u);
    // The text file ends in a newline even when nothing was transcribed, as here, so it is never
    // empty.
    EXPECT_EQ(readText(outputs() / "speech.txt").back(), '\n');
    EXPECT_NE(run.err.find("wrote " + (outputs() / "speech.srt").string()), std::string::npos) << run.err;
}

TEST_F(SablonTranscribe, TextGoesToStandardOutputByDefault) {
    // --quiet drops the progress and the lines about written files, which makes it possible to
    // compare standard error as a whole below.
    const auto one = runSablon(transcribe({wave("one.wav")}, {"--quiet"}));
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "\n");  // the random weights transcribe nothing
    // Only the absence of text is reported, with the reason the result gives.
    EXPECT_EQ(one.err, "sablon: " + (audio.folder() / "one.wav").string() + ": no text: no speech was detected\n");

    // With more than one file each text gets a header line. After each header comes the newline of
    // an empty text, hence the two newlines in a row.
    const auto two = runSablon(transcribe({wave("one.wav"), wave("two.wav")}, {"--quiet"}));
    EXPECT_EQ(two.out, "==> " + (audio.folder() / "one.wav").string() + " <==\n\n==> " +
                           (audio.folder() / "two.wav").string() + " <==\n\n");
}

TEST_F(SablonTranscribe, AnUnreadableFileFailsTheRunWithoutLosingTheOthers) {
    // The broken file stands between two good ones, so last.srt shows that the run went on after
    // the failure and not only that earlier work was kept.
    const auto broken = audio.folder() / "broken.wav";
    std::ofstream(broken) << "not audio at all";
    const auto run = runSablon(transcribe({wave("first.wav"), broken, wave("last.wav")},
                                          {"--output-format", "srt", "--output-dir", outputs().string()}));
    // One failed file is enough for status 1, though two results were written.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(outputs() / "first.srt"));
    EXPECT_TRUE(fs::exists(outputs() / "last.srt"));
    EXPECT_FALSE(fs::exists(outputs() / "broken.srt"));
    EXPECT_NE(run.err.find("sablon: " + broken.string() + ": "), std::string::npos) << run.err;
}

TEST(SablonOutputNames, NamesWithoutExtensionUnlessTwoInputsShareOne) {
    using tools::sablon::ResultOutput;
    // Names are first tried without folder and extension, and those that clash get their extension
    // back. talk.wav, talk.mp3 and other.wav give talk, talk and other, so the first two become
    // talk.wav and talk.mp3 while other stays. With talk.wav.ogg as third file its short name is
    // already talk.wav, which then meets the restored talk.wav, and the list is refused. Files of
    // the same name in two folders clash both times, as folders play no part.
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> names;  // empty: refused
    } cases[] = {
        {{"talk.wav"}, {"talk"}},
        {{"a/talk.wav", "other.mp3"}, {"talk", "other"}},
        {{"talk.wav", "talk.mp3", "other.wav"}, {"talk.wav", "talk.mp3", "other"}},
        {{"talk", "talk.wav"}, {"talk", "talk.wav"}},
        {{"talk.wav", "talk.mp3", "talk.wav.ogg"}, {}},  // the second try gives talk.wav twice
        {{"a/talk.wav", "b/talk.wav"}, {}},
        {{"talk.wav", "talk.wav"}, {}},
    };
    for (const auto& c : cases) {
        // An empty list of names stands for a refusal, since no list of files here could give zero
        // names.
        if (c.names.empty()) {
            EXPECT_THROW(ResultOutput::baseNames(c.files), CLI::ValidationError) << c.files.front();
        } else {
            EXPECT_EQ(ResultOutput::baseNames(c.files), c.names) << c.files.front();
        }
    }
}

// The same naming rule seen on disk. talk.mp3 holds WAV data, so the run succeeds only if the
// content decides how a file is read.
TEST_F(SablonTranscribe, InputsOfTheSameNameKeepTheirExtensions) {
    const auto run = runSablon(transcribe({wave("talk.wav"), wave("talk.mp3"), wave("other.wav")},
                                          {"--output-format", "srt", "--output-dir", outputs().string()}));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto* name : {"talk.wav.srt", "talk.mp3.srt", "other.srt"}) {
        EXPECT_TRUE(fs::exists(outputs() / name)) << name;
    }
    // Neither of the two clashing inputs may take the short name.
    EXPECT_FALSE(fs::exists(outputs() / "talk.srt"));
}

TEST_F(SablonTranscribe, OutputFileIsWrittenAsNamedOrToStandardOutput) {
    // Spaces and a missing extension are kept: the file has to appear under just this name, with
    // no .vtt added.
    const auto named = audio.folder() / "subtitles for talk";
    const auto toFile = runSablon(transcribe({wave("talk.wav")}, {"--output-format", "vtt", "--output-file", named.string(),
                                                                  "--word-timestamps", "--max-line-width", "20",
                                                                  "--max-line-count", "1", "--highlight-words"}));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(readText(named).rfind("WEBVTT\n\n", 0), 0u);
    EXPECT_NE(toFile.err.find("wrote " + named.string()), std::string::npos) << toFile.err;

    const auto toOutput = runSablon(transcribe({wave("talk.wav")}, {"--output-format", "json", "--output-file", "-"}));
    ASSERT_EQ(toOutput.status, 0) << toOutput.err;
    // Parsing the whole of standard output also proves that nothing but the JSON was written
    // there; messages go to standard error.
    const auto json = nlohmann::json::parse(toOutput.out);
    EXPECT_TRUE(json.contains("segments"));
    // The key marks partial and interrupted results, so a finished one must not carry it.
    EXPECT_FALSE(json.contains("incomplete"));
    // The clock readings are numbers, or null when never read, never the largest double.
    EXPECT_LT(json["timings"]["pipelineStart"].get<double>(), 1e300);
    // A result on standard output is no file, so no line may claim one was written.
    EXPECT_EQ(toOutput.err.find("wrote"), std::string::npos) << toOutput.err;
}

// A result replaces only a regular file of its own: devices and FIFOs are written in place, links out
// of their folder and inputs are refused before any work, and each stays what it was.
TEST_F(SablonTranscribe, OutputsNeverReplaceWhatIsNotTheirs) {
    const auto input = wave("talk.wav");
    // Audio under the name clip.json: its JSON result, named after it and put in the same folder,
    // would be clip.json again.
    const auto looksLikeJson = wave("clip.json");
    const auto folder = audio.folder() / "place";
    fs::create_directories(folder / "inner");
    const auto outside = audio.folder() / "precious.txt";
    std::ofstream(outside) << "keep me";
    // The target is an absolute path in the folder above, so writing through the link would change
    // a file outside the link's folder.
    fs::create_symlink(outside, folder / "out.txt");
    std::ofstream(folder / "inner" / "real.vtt") << "old";
    // A relative target is resolved from the link's own folder, so this link stays inside it and
    // may be written through.
    fs::create_symlink("real.vtt", folder / "inner" / "named.vtt");
    fs::create_symlink("nowhere.vtt", folder / "dangling.vtt");
    fs::create_directories(outputs());
    // The same outside target, but under the name that the run itself derives from talk.wav, so
    // links are checked for derived names as well as for given ones.
    fs::create_symlink(outside, outputs() / "talk.txt");
    const auto fifo = audio.folder() / "pipe";
    // Without the FIFO the later reader would have nothing to open, so the test stops here if it
    // cannot be made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<fs::path> files;
        std::vector<std::string> output;
        int status;
        std::string errorPart;
    } cases[] = {
        {"/dev/null stays a device", {input}, {"--output-file", "/dev/null"}, 0, ""},
        {"a link out of its folder", {input}, {"--output-file", (folder / "out.txt").string()}, 2,
         "is a symbolic link to " + outside.string() + ", outside its folder"},
        {"a link in the output folder", {input}, {"--output-format", "txt", "--output-dir", outputs().string()}, 2,
         "outside its folder"},
        {"a link to nothing", {input}, {"--output-file", (folder / "dangling.vtt").string()}, 2, "a symbolic link to nothing"},
        {"a folder", {input}, {"--output-file", (folder / "inner").string()}, 2, "it is a folder"},
        {"the input as the output file", {input}, {"--output-file", input.string()}, 2,
         "would overwrite the input " + input.string()},
        {"the input as a result of its name", {looksLikeJson}, {"--output-format", "json", "--output-dir",
                                                               audio.folder().string()}, 2, "would overwrite the input"},
        {"a link within its folder", {input}, {"--output-file", (folder / "inner" / "named.vtt").string(),
                                               "--output-format", "vtt"}, 0, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto arguments = transcribe(testCase.files, testCase.output);
        arguments.push_back("--quiet");
        const auto run = runSablon(arguments);
        EXPECT_EQ(run.status, testCase.status) << run.err;
        // An empty errorPart is found at position 0 of any text, so for the rows that succeed only
        // the status counts.
        EXPECT_NE(run.err.find(testCase.errorPart), std::string::npos) << run.err;
    }
    // The state on disk is checked once after all rows, as a replaced file would still show then.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(readText(outside), "keep me");
    EXPECT_TRUE(fs::is_symlink(folder / "out.txt"));
    EXPECT_TRUE(fs::is_symlink(outputs() / "talk.txt"));
    // A WAV file begins with RIFF, so the inputs still hold audio and not a result.
    EXPECT_EQ(readText(input).rfind("RIFF", 0), 0u);
    EXPECT_EQ(readText(looksLikeJson).rfind("RIFF", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(folder / "inner" / "named.vtt"));
    // The link stayed a link and the file behind it went from "old" to the new subtitles: the
    // result was written to the target.
    EXPECT_EQ(readText(folder / "inner" / "real.vtt").rfind("WEBVTT", 0), 0u);

    // A FIFO is written in place, for whoever reads it.
    std::string piped;
    // Opening a FIFO blocks until the other side opens it too, and runSablon runs in this thread,
    // so the reading needs a thread of its own. It ends when the run closes its side.
    std::thread reader([&] { piped = readText(fifo); });
    const auto run = runSablon(transcribe({input}, {"--output-file", fifo.string(), "--output-format", "vtt", "--quiet"}));
    // piped may be read only after the join, as the other thread writes it.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(piped.rfind("WEBVTT\n\n", 0), 0u) << piped;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A result that could not be written fails its file: standard output that takes nothing, a full device.
TEST_F(SablonTranscribe, WriteErrorsFailTheRun) {
    const auto input = wave("talk.wav");
    const struct {
        const char* name;
        std::vector<std::string> output;
        std::string errorPart;
    } cases[] = {
        {"text on standard output", {}, "cannot write to standard output"},
        {"--output-file -", {"--output-file", "-", "--output-format", "srt"}, "cannot write to standard output"},
        {"a full device", {"--output-file", "/dev/full"}, "No space left on device"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A stream without a buffer refuses every write, as a full or closed standard output does.
        std::ostream refusing(nullptr);
        std::ostringstream err;
        tools::sablon::Console console{refusing, err};
        auto arguments = transcribe({input}, testCase.output);
        arguments.push_back("--quiet");
        // The overload with a Console is called directly, because runSablon from SablonRuns always
        // brings streams that accept text.
        EXPECT_EQ(tools::sablon::runSablon(arguments, console), 1);
        // The message has to begin with the input's name, which tells which file of a run was
        // lost.
        EXPECT_EQ(err.str().rfind("sablon: " + input.string() + ": ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(testCase.errorPart), std::string::npos) << err.str();
    }
    // The program itself, with its standard output on /dev/full and closed.
    for (const auto* redirect : {"> /dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        // The redirection is shell syntax and so has to be part of the script; the paths are
        // passed as $0, $1 and $2 and need no quoting of their own. Through exec the exit status
        // is the program's.
        tools::ChildProcess shell("/bin/sh", {"-c", std::string("exec \"$0\" transcribe \"$1\" --model-folder \"$2\" ") +
                                                        redirect, SABLON_PROGRAM, input.string(),
                                              SablonRuns::modelFolder().string()});
        const auto ran = shell.finish();
        EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
        EXPECT_NE(ran.standardError.find("cannot write to standard output"), std::string::npos) << ran.standardError;
    }
}

// Names are opened as files and shown without the control characters they hold.
TEST_F(SablonTranscribe, FileNamesAreOnlyFileNames) {
    // These two make the trap for the name below: if it were taken as a request to join a.wav and
    // b.wav, about 4 s of audio would come out.
    wave("a.wav", 2);
    wave("b.wav", 2);
    const auto tricky = wave("concat:a.wav|b.wav", 5);
    const auto run = runSablon(transcribe({tricky}, {"--output-format", "json", "--output-dir", outputs().string()}));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(readText(outputs() / "concat:a.wav|b.json"));
    // 5 s is the length of the file with the odd name itself, so it was opened as a plain file.
    EXPECT_NEAR(json["timings"]["inputAudioSeconds"].get<double>(), 5.0, 0.01);

    // Never created, so the run has to fail and print the name, which holds the escape sequence
    // that clears a terminal.
    const auto escaping = audio.folder() / "clear\033[2Jscreen.wav";
    const auto missing = runSablon(transcribe({escaping}, {"--output-format", "srt", "--output-dir", outputs().string()}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find('\033'), std::string::npos) << missing.err;
    // Only the control character becomes a question mark; the printable rest of the sequence, [2J,
    // stays and is harmless without it.
    EXPECT_NE(missing.err.find("clear?[2Jscreen.wav"), std::string::npos) << missing.err;

    const auto written = runSablon(transcribe({wave("tab\tname.wav")}, {"--output-format", "srt", "--output-dir",
                                                                       outputs().string()}));
    EXPECT_EQ(written.status, 0) << written.err;
    // The tab is replaced in the message only; the run itself read the file under its real name.
    EXPECT_NE(written.err.find("wrote " + outputs().string() + "/tab?name.srt"), std::string::npos) << written.err;
}

// Standard input that is closed reads as empty, never as the program's own pipe; a terminal is refused.
TEST_F(SablonTranscribe, StandardInputClosedOrATerminal) {
    // The shell closes descriptor 0 before exec. Files opened later take the lowest free number,
    // so without care one of the program's own descriptors could become 0 and be read as the
    // audio.
    tools::ChildProcess shell("/bin/sh", {"-c", "exec \"$0\" transcribe - --model-folder \"$1\" <&-", SABLON_PROGRAM,
                                          SablonRuns::modelFolder().string()});
    const auto closed = shell.finish();
    // Status 1: the command is right, but an empty input holds no audio.
    EXPECT_EQ(closed.exitStatus, 1) << closed.standardError;
    EXPECT_EQ(closed.standardError.rfind("sablon: standard input: ", 0), 0u) << closed.standardError;

    std::ostringstream out;
    std::ostringstream err;
    tools::sablon::Console console{out, err};
    // Set by hand, since a test has no terminal to offer. The refusal is a usage error, status 2,
    // and comes instead of a wait for typed input.
    console.inputIsTerminal = true;
    EXPECT_EQ(tools::sablon::runSablon({"transcribe", "-", "--model-folder", SablonRuns::modelFolder().string()}, console),
              2);
    EXPECT_NE(err.str().find("standard input (-) is a terminal; pipe the audio in"), std::string::npos) << err.str();
}

TEST_F(SablonTranscribe, LongAudioInVoiceActivityChunksGivesOneResult) {
    // 45 s is more than one 30-second window, and two workers may share the chunks; the result is
    // still one JSON file under the input's name.
    const auto run = runSablon(transcribe({wave("long.wav", 45)}, {"--chunking", "vad", "--workers", "2",
                                                                  "--output-format", "json", "--output-dir",
                                                                  outputs().string()}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(nlohmann::json::parse(readText(outputs() / "long.json")).contains("segments"));
}

TEST_F(SablonTranscribe, ThreadsAndFullPrecisionGiveTheSameText) {
    // The run with default settings is the measure; --quiet keeps both to the text.
    const auto plain = runSablon(transcribe({wave("a.wav")}, {"--quiet"}));
    const auto tuned = runSablon(transcribe({wave("a.wav")}, {"--quiet", "--threads", "1", "--full-precision"}));
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    // Standard output is compared as a whole, so even a difference in line breaks between the two
    // runs would show.
    EXPECT_EQ(tuned.out, plain.out);
}

TEST_F(SablonTranscribe, AFolderWithoutModelsFailsTheRun) {
    // The audio folder exists but holds no model, so the run passes the check of its arguments and
    // fails at loading, with status 1. The output folder is nested two levels below outputs(), so
    // there are several folders to clear away.
    const auto run = runSablon({"transcribe", wave("a.wav").string(), "--model-folder", audio.folder().string(),
                                "--output-format", "srt", "--output-dir", (outputs() / "made" / "here").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Model file not found at "), std::string::npos) << run.err;
    // The folders made for results that never came are gone again.
    EXPECT_FALSE(fs::exists(outputs()));
}

// What the model or the audio makes impossible is refused before that file is transcribed.
TEST_F(SablonTranscribe, ValuesThatMakeNoSenseAreRefused) {
    const auto six = wave("six.wav", 6);
    std::vector<float> broken = tone(2);
    // One bad sample among 32,000 is enough to refuse the file.
    broken[100] = std::numeric_limits<float>::quiet_NaN();
    const auto notANumber = audio.writeWave("nan.wav", {broken}, 16000);
    const auto english = SablonRuns::modelFolder().string();
    const struct {
        const char* name;
        // Without the command's name, which the loop puts in front.
        std::vector<std::string> arguments;
        int status;
        std::string errorPart;
    } cases[] = {
        {"translation by an English-only model", {six.string(), "--model-folder", english, "--task", "translate"}, 2,
         "--task: the model is English-only: it cannot translate"},
        {"German for an English-only model", {six.string(), "--model-folder", english, "--language", "de"}, 2,
         "--language: the model is English-only: it cannot transcribe language \"de\""},
        {"a clip after the end", {six.string(), "--model-folder", english, "--clip-timestamps", "1,3,7"}, 2,
         "the range from 7.00 s starts after the audio ends (6.00 s)"},
        {"samples that are not numbers", {notANumber.string(), "--model-folder", english}, 1,
         "sablon: " + notANumber.string() + ": the audio holds samples that are not finite numbers"},
    };
    // The times 1,3,7 are the range from 1 to 3 and one from 7 to the end; 7.00 s lies after the
    // 6.00 s of audio. The first three rows are options that do not fit the model or the audio,
    // status 2, while samples that are not numbers are a fault of the file itself, status 1.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto arguments = testCase.arguments;
        arguments.insert(arguments.begin(), "transcribe");
        arguments.insert(arguments.end(), {"--output-format", "json", "--output-dir", outputs().string()});
        const auto run = runSablon(arguments);
        EXPECT_EQ(run.status, testCase.status) << run.err;
        EXPECT_NE(run.err.find(testCase.errorPart), std::string::npos) << run.err;
        // A refused run leaves no result, nor the folder it made for them.
        EXPECT_FALSE(fs::exists(outputs()));
    }
    // Clip ranges inside the audio give segments inside them.
    const auto clipped = runSablon(transcribe({six}, {"--clip-timestamps", "1,3", "--output-format", "json",
                                                      "--output-dir", outputs().string()}));
    // Only a finished run has a file to parse, hence an ASSERT before the reading.
    ASSERT_EQ(clipped.status, 0) << clipped.err;
    const auto written = nlohmann::json::parse(readText(outputs() / "six.json"));
    // The bounds are the clip range and not the 6 s of the file: times count from the start of the
    // audio, so segments lie between 1.0 and 3.0.
    for (const auto& segment : written["segments"]) {
        EXPECT_GE(segment["start"].get<double>(), 1.0) << segment;
        EXPECT_LE(segment["end"].get<double>(), 3.0) << segment;
    }
}

// A multilingual model without a language detects it once and reports it with its probability.
TEST_F(SablonTranscribe, AMultilingualModelDetectsTheLanguage) {
    const auto file = wave("speech.wav");
    const auto multilingual = SablonRuns::modelFolder("whisper-multilingual-tokenizer").string();
    const struct {
        const char* name;
        std::string modelFolder;
        std::vector<std::string> language;
        // Whether detection has to run: it needs a multilingual model and no language given, where
        // auto counts as none given.
        bool detected;
    } cases[] = {
        {"no language", multilingual, {}, true},
        {"language auto", multilingual, {"--language", "auto"}, true},
        {"a language given", multilingual, {"--language", "fr"}, false},
        {"an English-only model", SablonRuns::modelFolder().string(), {"--language", "auto"}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<std::string> arguments{"transcribe", file.string(), "--model-folder", testCase.modelFolder,
                                           "--output-format", "json", "--output-dir", outputs().string()};
        arguments.insert(arguments.end(), testCase.language.begin(), testCase.language.end());
        const auto run = runSablon(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto json = nlohmann::json::parse(readText(outputs() / "speech.json"));
        // The key must be absent when nothing was detected, so a reader can tell a given language
        // from a detected one.
        EXPECT_EQ(json.contains("languageProbability"), testCase.detected) << json.dump();
        // find gives a position, so it is turned into a yes or no before it is compared with the
        // row's flag.
        EXPECT_EQ(run.err.find("detected language ") != std::string::npos, testCase.detected) << run.err;
        if (!testCase.detected) continue;
        const auto probability = json["languageProbability"].get<double>();
        EXPECT_GT(probability, 0.0);
        EXPECT_LE(probability, 1.0);
        // The message and the JSON have to name the same language; which one it is depends on the
        // random weights and is not fixed here.
        EXPECT_NE(run.err.find("detected language " + json["language"].get<std::string>()), std::string::npos)
            << run.err;
    }
}

// Without tokenizer.json the run fails naming it and the way to a whole folder; downloading stays off.
// The hub cache is an empty one, as on a fresh machine: a cached checkpoint's tokenizer would be found.
TEST_F(SablonTranscribe, AModelFolderWithoutItsTokenizerIsNamed) {
    const auto folder = audio.folder() / "model";
    // A copy, since the folder from modelFolder() is shared by the tests of this process and must
    // keep its tokenizer.
    fs::copy(SablonRuns::modelFolder(), folder, fs::copy_options::recursive);
    fs::remove(folder / "tokenizer.json");
    fs::create_directory(audio.folder() / "hub-cache");
    // runSablon runs in this process and so sees the variable, which is in force while this object
    // lives.
    const ScopedEnvironment freshCache({{"HF_HUB_CACHE", (audio.folder() / "hub-cache").string()}});
    const auto run = runSablon({"transcribe", wave("a.wav").string(), "--model-folder", folder.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No tokenizer.json in the model folder"), std::string::npos) << run.err;
    // The space after --model matters: without it the text would also match --model-folder, which
    // the message may name for another reason.
    EXPECT_NE(run.err.find("--model "), std::string::npos) << run.err;
}

TEST_F(SablonTranscribe, DetectLanguageNeedsAMultilingualModel) {
    const auto file = wave("speech.wav");
    const auto multilingual = runSablon({"detect-language", file.string(), "--model-folder",
                                         SablonRuns::modelFolder("whisper-multilingual-tokenizer").string()});
    EXPECT_EQ(multilingual.status, 0) << multilingual.err;
    // The output has to be one line of the file's path, a code of two or three letters and a
    // probability with three decimals, such as "en 0.123".
    EXPECT_TRUE(std::regex_match(multilingual.out, std::regex(file.string() + R"(: [a-z]{2,3} [01]\.\d{3}\n)")))
        << multilingual.out;

    const auto english = runSablon({"detect-language", file.string(), "--model-folder", SablonRuns::modelFolder().string()});
    // Asking for detection as such fails with an English-only model, whereas transcribe with
    // --language auto accepts one.
    EXPECT_EQ(english.status, 1);
    EXPECT_NE(english.err.find("Language detection not supported"), std::string::npos) << english.err;
}

// Reads the child's standard error up to the start of its `window`th window (counted from 1).
void readUntilWindow(tools::ChildProcess& child, int window) {
    // Only lines that begin with the word count. Reading stops right after the wanted line, so the
    // rest of the log stays in the pipe and holds the child back.
    for (int seen = 0; seen < window;) {
        if (child.readErrorLine().rfind("Decoding ", 0) == 0) ++seen;
    }
}

// The newline in front limits the count to starts of lines. A match in the log's very first line
// is not counted, as no newline comes before it.
int windowsStarted(const std::string& log) {
    int count = 0;
    for (std::size_t at = log.find("\nDecoding "); at != std::string::npos; at = log.find("\nDecoding ", at + 1)) ++count;
    return count;
}

// Waits until the process has taken the signal (it is pending no longer), so that another of the
// same kind is not merged into it.
void awaitDelivery(int pid, int signal) {
    for (;;) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            // ShdPnd is the mask of signals pending for the whole process, in hexadecimal, with
            // bit signal - 1 for each: SIGINT is 2, so its bit is 1 << 1 = 0x2. substr(7) skips
            // the label, and stoull the blank after it.
            if (line.rfind("ShdPnd:", 0) == 0 && !(std::stoull(line.substr(7), nullptr, 16) & (1ULL << (signal - 1)))) {
                return;
            }
        }
        // The signal was still pending or the file could not be read, so the status is read afresh
        // after others had a chance to run.
        std::this_thread::yield();
    }
}

// Ctrl-C on a run of 20 windows. The engine's log lines go to a standard-error pipe of one page that
// the test stops reading after the second window began: the run stalls there until it reads again.
class SablonInterrupt : public SablonTranscribe {
protected:
    // 600 s are 20 windows of 30 s, far more than a pipe of 4096 bytes lets pass before the signal
    // comes. The second file is there to show what happens to work not yet begun.
    std::unique_ptr<tools::ChildProcess> startStalled() {
        auto child = std::make_unique<tools::ChildProcess>(
            SABLON_PROGRAM, transcribe({wave("long.wav", 600), wave("later.wav")},
                                       {"--verbose", "--output-format", "json", "--output-dir", outputs().string()}),
            4096);
        readUntilWindow(*child, 2);
        return child;
    }
};

TEST_F(SablonInterrupt, FirstInterruptFinishesTheWindowAndWritesWhatIsDone) {
    const auto child = startStalled();
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    // finish reads standard error to the end, which frees the stalled run so that it can act on
    // the signal.
    const auto outcome = child->finish();
    // 128 plus SIGINT's number 2.
    EXPECT_EQ(outcome.exitStatus, 130) << outcome.standardError.substr(0, 2000);
    EXPECT_NE(outcome.standardError.find("sablon: interrupted"), std::string::npos);
    // The log returned by finish starts after the two windows that startStalled read, so they are
    // added; fewer than 20 in all means that the run stopped early.
    EXPECT_LT(windowsStarted(outcome.standardError) + 2, 20);
    const auto json = nlohmann::json::parse(readText(outputs() / "long.json"));
    // What was done is kept but marked, so it cannot pass for a whole transcription.
    EXPECT_EQ(json["incomplete"], true);
    EXPECT_NE(outcome.standardError.find("sablon: interrupted: not transcribed: " + (audio.folder() / "later.wav").string()),
              std::string::npos);
    // A file that was never begun gets a message and no empty result.
    EXPECT_FALSE(fs::exists(outputs() / "later.json"));
}

TEST_F(SablonInterrupt, TerminationIsTakenAsAnInterrupt) {
    const auto child = startStalled();
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    const auto outcome = child->finish();
    // 128 + 15, SIGTERM's number: the run winds down as for Ctrl-C, but the status tells which
    // signal it was.
    EXPECT_EQ(outcome.exitStatus, 143);
    EXPECT_EQ(nlohmann::json::parse(readText(outputs() / "long.json"))["incomplete"], true);
}

TEST_F(SablonInterrupt, SecondInterruptQuitsAtOnce) {
    const auto child = startStalled();
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    // Without this wait the two signals could count as one, and the run would only finish its
    // window.
    awaitDelivery(child->pid(), SIGINT);
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    // Standard error stays unread: the stalled run cannot end but by quitting.
    const auto outcome = child->awaitExit();
    EXPECT_EQ(outcome.exitStatus, 130);
    // Quitting at once skips the writing that a first interrupt still does.
    EXPECT_FALSE(fs::exists(outputs() / "long.json"));
}

// SABLON_ISA pins the kernels: --version names the family that computes, and a cap the processor
// cannot follow fails a transcription with its reason.
TEST_F(SablonTranscribe, SablonIsaPinsTheKernels) {
    using namespace Platform::ML::Primitives;
    // The newest family this processor can run, which is what the kernels use when nothing caps
    // them.
    const std::string best(nameOf(newestInstructionSet()));
    std::string lacked;
    for (const auto family : allInstructionSets) {
        // Ends up as the last family in the list that the processor lacks, or empty if it has them
        // all; then the row for a lacking family is left out.
        if (!processorSupports(family)) lacked = nameOf(family);
    }
    struct Case {
        // The value for SABLON_ISA and the text that --version has to print after "kernels: ".
        std::string cap, kernels;
    };
    std::vector<Case> cases = {
        {"", best},
        {"avx2", "avx2, capped by SABLON_ISA=avx2"},
        {"baseline", "baseline, capped by SABLON_ISA=baseline"},
        {"avx3", "none, SABLON_ISA: \"avx3\" names no instruction set; use one of baseline, avx2, avx-vnni, avx512, "
                 "avx512-vnni, avx512-bf16, amx"},
    };
    if (!lacked.empty()) {
        cases.push_back({lacked, "none, SABLON_ISA: this processor lacks " + lacked + " (the newest it runs is " + best + ")"});
    }
    for (const auto& [cap, kernels] : cases) {
        SCOPED_TRACE(cap);
        // The child processes started below inherit the variable, and it holds for this round
        // only.
        const ScopedEnvironment pinned(std::map<std::string, std::string>{{"SABLON_ISA", cap}});
        tools::ChildProcess version(SABLON_PROGRAM, {"--version"});
        const auto shown = version.finish();
        // --version succeeds even with a cap that cannot be followed, so the reason can always be
        // looked up.
        EXPECT_EQ(shown.exitStatus, 0);
        EXPECT_EQ(shown.standardOutput, "sablon " + std::string(Project::version) + "\nkernels: " + kernels + "\n");
        // Usable caps are done here; only those that give no kernels go on to show that a
        // transcription fails.
        if (!kernels.starts_with("none")) continue;
        tools::ChildProcess run(SABLON_PROGRAM, transcribe({wave("a.wav")}, {}));
        const auto refused = run.finish();
        EXPECT_EQ(refused.exitStatus, 1);
        // Cuts off the six characters of "none, ", as the failing transcription has to give the
        // reason alone, beginning with SABLON_ISA.
        EXPECT_NE(refused.standardError.find(kernels.substr(std::string("none, ").size())), std::string::npos)
            << refused.standardError;
    }
}

// The program itself: statuses and streams as a shell sees them.
TEST_F(SablonTranscribe, TheProgramExitsWithItsStatus) {
    tools::ChildProcess version(SABLON_PROGRAM, {"--version"});
    const auto shown = version.finish();
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.standardOutput.rfind("sablon ", 0), 0u);

    // The command without a file or model is a usage error: the message belongs on standard error,
    // so a pipe behind the program gets nothing.
    tools::ChildProcess usage(SABLON_PROGRAM, {"transcribe"});
    const auto refused = usage.finish();
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.standardOutput, "");

    tools::ChildProcess run(SABLON_PROGRAM, transcribe({wave("a.wav")}, {"--output-format", "vtt", "--output-dir",
                                                                         outputs().string()}));
    const auto ran = run.finish();
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_TRUE(fs::exists(outputs() / "a.vtt"));
    // Standard error is a pipe here, and a bar that redraws its line would need carriage returns.
    EXPECT_EQ(ran.standardError.find('\r'), std::string::npos);  // no progress bar off a terminal
}

// "-" reads a pipe, which can be read only once: the whole of it is transcribed.
TEST_F(SablonTranscribe, StandardInputIsTranscribedFromAPipe) {
    const auto bytes = readText(wave("piped.wav", 4));
    tools::ChildProcess run(SABLON_PROGRAM, {"transcribe", "-", "--model-folder", SablonRuns::modelFolder().string(),
                                             "--output-format", "json", "--output-dir", outputs().string()});
    // Sends the raw bytes of a whole WAV file; finish then collects the outcome.
    run.write(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const auto ran = run.finish();
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    // Without a file name to derive from, the result is called stdin.
    const auto json = nlohmann::json::parse(readText(outputs() / "stdin.json"));
    // All 4 s have to arrive: if bytes read to recognise the format were lost, the length or the
    // parsing would be off.
    EXPECT_NEAR(json["timings"]["inputAudioSeconds"].get<double>(), 4.0, 0.01);

    tools::ChildProcess notAudio(SABLON_PROGRAM, {"transcribe", "-", "--model-folder",
                                                  SablonRuns::modelFolder().string()});
    const std::string text = "not audio at all";
    notAudio.write(std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto refused = notAudio.finish();
    EXPECT_EQ(refused.exitStatus, 1);
    // The message names standard input where it would otherwise name the file.
    EXPECT_EQ(refused.standardError.rfind("sablon: standard input: ", 0), 0u) << refused.standardError;
}

}  // namespace
