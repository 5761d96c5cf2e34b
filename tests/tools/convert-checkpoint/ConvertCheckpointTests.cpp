/*
 * Runs the built convert-checkpoint program on a fake checkpoint and judges it by exit status,
 * messages and the files it leaves. runConverter builds a shell command, sends both output streams
 * to files in the checkpoint's scratch folder and reads them back once the command has ended. Each
 * test makes its own FakeCheckpoint and converts it successfully first, then provokes a failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "Sablon/ModelConversion/FakeCheckpoint.hpp"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string, not as an error.
std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `limits` are shell commands run before the converter starts, such as a file-size limit.
ProcessResult runConverter(const FakeCheckpoint& checkpoint, const std::string& arguments,
                           const std::string& limits = "") {
    const fs::path program = fs::path(FENDRAL_BINARY_ROOT) / "tools/convert-checkpoint/convert-checkpoint";
    const fs::path out = checkpoint.scratch() / "stdout.txt";
    const fs::path err = checkpoint.scratch() / "stderr.txt";
    // `limits` stands in front in the same shell, so what it sets is inherited by the converter;
    // it has to end with its own separator. Single quotes keep paths with spaces whole.
    const std::string command = limits + "'" + program.string() + "' " + arguments + " >'" + out.string() + "' 2>'" +
                                err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    // -1 tells a command that did not exit normally from the converter's own exit codes.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
}

}  // namespace

TEST(ConvertCheckpointProgram, ReportsWhatItWroteAndFailsClearly) {
    const FakeCheckpoint checkpoint;
    const std::string paths =
        "--checkpoint '" + checkpoint.directory().string() + "' --out '" + checkpoint.outputFolder().string() + "'";

    const auto converted = runConverter(checkpoint, paths);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find("vocabulary 100 (multilingual), 2 alignment heads"), std::string::npos) << converted.out;
    EXPECT_NE(converted.out.find("Wrote " + (checkpoint.outputFolder() / "TextDecoder.mlmodelc/weights.safetensors").string()),
              std::string::npos)
        << converted.out;

    // The same command now fails for want of this file, and the message has to name its full path.
    fs::remove(checkpoint.directory() / "config.json");
    const auto failed = runConverter(checkpoint, paths);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find((checkpoint.directory() / "config.json").string()), std::string::npos) << failed.err;

    const auto usage = runConverter(checkpoint, "--checkpoint");
    EXPECT_EQ(usage.status, 2);
    // rfind from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(usage.err.rfind("convert-checkpoint: ", 0), 0u) << usage.err;
    EXPECT_NE(usage.err.find("--help"), std::string::npos) << usage.err;
}

// A file-size limit (the converter ignoring SIGXFSZ, so that the write fails) stops the second
// conversion part-way: the first folder stays as it was and nothing is left beside it.
TEST(ConvertCheckpointProgram, AFailedWriteLeavesTheExistingFolderAsItWas) {
    const FakeCheckpoint checkpoint;
    const auto folder = checkpoint.outputFolder();
    const std::string paths = "--checkpoint '" + checkpoint.directory().string() + "' --out '" + folder.string() + "'";
    ASSERT_EQ(runConverter(checkpoint, paths).status, 0);
    // Maps each path to its contents, so the comparison at the end notices a file that was added,
    // removed or changed.
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) before[entry.path()] = readText(entry.path());
    }

    // An ignored signal stays ignored in the started program, so exceeding the limit makes the
    // write return an error instead of killing the converter. The --no-prefill option sets this
    // run apart from the first: with equal arguments, a folder that had been replaced after all
    // could look the same.
    const auto failed = runConverter(checkpoint, paths + " --no-prefill", "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Cannot write"), std::string::npos) << failed.err;

    std::map<fs::path, std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) after[entry.path()] = readText(entry.path());
    }
    EXPECT_EQ(after, before);
    // Searches beside the output folder, not in it, for a leftover working folder.
    for (const auto& entry : fs::directory_iterator(folder.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".converting"), std::string::npos) << entry.path();
    }
}
