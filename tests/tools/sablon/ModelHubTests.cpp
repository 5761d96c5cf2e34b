/*
 * Drives the download and models commands, and transcribe with --model, mainly against a hub
 * served from within the test. The fixture fills a TestHubServer with a small repository and gives
 * each test its own download folder; runSablon then gets the endpoint and that folder as options,
 * and the server's record of requests shows what was asked. The last test leaves the server out:
 * it starts the real program through a shell, has a conversion killed and runs it again on the
 * same cache folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <csignal>

#include "Platform/Hub/TestFiles.hpp"
#include "Platform/Hub/TestHubServer.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "Sablon/ModelConversion/FakeCheckpoint.hpp"
#include "tools/sablon/ModelHubCommands.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::runSablon;

// googletest builds a new fixture object for each TEST_F, so each has a fresh hub and an empty
// download folder, and nothing cached by one test is seen by the next.
class SablonModelHub : public ::testing::Test {
protected:
    SablonModelHub() {
        std::random_device device;
        // The random number keeps test processes that run at the same time out of each other's
        // folder.
        base_ = fs::temp_directory_path() / ("sablon-hub-" + std::to_string(device()));
        fs::create_directories(base_);
        for (const auto* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
            server_.addFile(repo, std::string("openai_whisper-tiny/") + model + ".mlmodelc/model.json", model);
        }
    }
    // The variable belongs to the whole process, in which runSablon runs too, so a value left
    // behind would reach later tests. Here an early return from a failed ASSERT cannot skip the
    // cleanup.
    ~SablonModelHub() override {
        ::unsetenv(tools::sablon::tokenVariable);
        fs::remove_all(base_);
    }

    // hub({"models"}) gives models --repo fendral/test-models --endpoint, the server's address,
    // --download-base and base_. The loop ends with the option --endpoint, so its value has to be
    // the next thing pushed.
    std::vector<std::string> hub(std::vector<std::string> arguments) const {
        for (const auto& extra : {"--repo", repo, "--endpoint"}) arguments.emplace_back(extra);
        arguments.push_back(server_.endpoint());
        arguments.push_back("--download-base");
        arguments.push_back(base_.string());
        return arguments;
    }

    static constexpr const char* repo = "fendral/test-models";
    TestHubServer server_;
    fs::path base_;
};

TEST_F(SablonModelHub, DownloadSendsTheTokenFromTheEnvironmentAndNeverShowsIt) {
    ::setenv(tools::sablon::tokenVariable, "hf_secret_value", 1);
    const auto run = runSablon(hub({"download", "tiny"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // Standard output is the folder's path and a newline; the newline is cut off to get a usable
    // path.
    const fs::path folder = run.out.substr(0, run.out.size() - 1);
    EXPECT_TRUE(fs::exists(folder / "TextDecoder.mlmodelc/model.json")) << run.out;
    EXPECT_EQ(run.out.find("hf_secret_value"), std::string::npos);
    EXPECT_EQ(run.err.find("hf_secret_value"), std::string::npos);
    // One request with the token is enough; how many requests a download makes is left open.
    bool sentToken = false;
    for (const auto& request : server_.requests()) sentToken |= request.authorization == "Bearer hf_secret_value";
    EXPECT_TRUE(sentToken);

    const auto listed = runSablon(hub({"models"}));
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The newline ends the name, so a longer variant name that starts the same would not match.
    EXPECT_NE(listed.out.find("  openai_whisper-tiny\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("recommended: "), std::string::npos) << listed.out;
}

// Status 1 and not 2: the command line is well formed, and the run fails on what the hub holds.
TEST_F(SablonModelHub, AnUnknownVariantFailsTheRun) {
    const auto run = runSablon(hub({"download", "enormous"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("sablon: "), std::string::npos);
}

// Text without a newline comes back whole: find then gives npos, which substr takes as the rest of
// the string.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A checkpoint the hub serves under a short name: downloaded and converted once, printed for
// `orvane --model-folder`, then listed as cached without asking the hub.
TEST_F(SablonModelHub, DownloadPrintsTheConvertedFolderAndModelsListsIt) {
    const FakeCheckpoint checkpoint;
    for (const auto& entry : fs::directory_iterator(checkpoint.directory())) {
        server_.addFile("openai/whisper-tiny", entry.path().filename().string(), TestFiles::read(entry.path()));
    }
    // No --repo here, unlike hub(): the short name tiny alone has to lead to openai/whisper-tiny.
    const std::vector<std::string> cache{"--endpoint", server_.endpoint(), "--download-base", base_.string()};
    auto download = std::vector<std::string>{"download", "tiny"};
    download.insert(download.end(), cache.begin(), cache.end());
    const auto run = runSablon(download);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path folder = firstLine(run.out);
    EXPECT_TRUE(fs::exists(folder / "TextDecoder.mlmodelc" / "weights.safetensors")) << run.out;
    EXPECT_EQ(run.err, "");  // nothing on a pipe

    // From here on the count must not move: the listing and the second download both have to be
    // answered from base_.
    const auto asked = server_.requests().size();
    auto models = std::vector<std::string>{"models"};
    models.insert(models.end(), cache.begin(), cache.end());
    const auto listed = runSablon(models);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("openai/whisper-tiny  cached: " + folder.string() + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("openai/whisper-small (default)\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  turbo      openai/whisper-large-v3-turbo\n"), std::string::npos) << listed.out;
    EXPECT_EQ(runSablon(download).out, run.out);
    EXPECT_EQ(server_.requests().size(), asked);
}

TEST_F(SablonModelHub, ARefusedModelFailsInOneLine) {
    server_.refuse("openai/whisper-medium", {403, "Container policy allows only some Hugging Face models", {}});
    const auto run = runSablon({"download", "medium", "--endpoint", server_.endpoint(), "--download-base", base_.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("openai/whisper-medium"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Container policy"), std::string::npos) << run.err;
    // The hub gave a policy as the cause, so a hint about tokens would mislead.
    EXPECT_EQ(run.err.find("token"), std::string::npos) << run.err;

    // A repository of variants that the hub refuses gets no recommendation of built-in names.
    server_.refuse(repo, {404, "Repository not found", {}});
    const auto listed = runSablon(hub({"models"}));
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.out.find("recommended"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("Repository not found"), std::string::npos) << listed.err;
}

TEST(SablonModelReference, TranscribeTakesAModelReference) {
    const auto folder = SablonRuns::modelFolder();
    const auto audio = TestFiles::freshTestFolder("sablon-reference");
    fs::create_directories(audio);
    const auto wave = audio / "quiet.wav";
    // Needs ffmpeg on the PATH. anullsrc gives one second of silence, mono at 16 kHz, and the
    // single quotes keep the path one word for the shell that system starts.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=16000:cl=mono -t 1 '" + wave.string() + "'").c_str()), 0);
    // --model gets the path of a folder here, where other tests give it a name.
    const auto run = runSablon({"transcribe", wave.string(), "--model", folder.string(), "--language", "en"});
    EXPECT_EQ(run.status, 0) << run.err;
    fs::remove_all(audio);
}

// The conversion killed part-way (by the file-size limit's signal) leaves no model folder; the next
// run converts again and clears what the killed one left.
TEST(SablonDownloadInterrupted, LeavesNoFolderAndTheNextRunConverts) {
    const FakeCheckpoint checkpoint;
    const auto cache = checkpoint.scratch() / "cache";
    // sh -c hands the words after the script to it as $0, $1 and $2: the program, the cache folder
    // and the checkpoint. exec puts the program in the shell's place, so a signal that kills it
    // shows as the child's own and not as a shell status.
    const std::string run = "XDG_CACHE_HOME=\"$1\" exec \"$0\" download \"$2\"";
    const std::vector<std::string> arguments{SABLON_PROGRAM, cache.string(), checkpoint.directory().string()};
    const auto converted = cache / "sablon" / "checkpoints";

    // The limit is inherited through exec. In POSIX's 512-byte blocks it is 64 * 512 = 32,768
    // bytes, so a file growing past 32 KiB brings SIGXFSZ, which by default ends the process.
    auto limited = std::vector<std::string>{"-c", "ulimit -f 64; " + run};
    limited.insert(limited.end(), arguments.begin(), arguments.end());
    const auto killed = tools::ChildProcess("/bin/sh", limited).finish();
    EXPECT_EQ(killed.signal, SIGXFSZ) << killed.standardError;
    // Iterating a folder that does not exist throws, so the test stops here if the run never made
    // it.
    ASSERT_TRUE(fs::exists(converted));
    for (const auto& entry : fs::directory_iterator(converted)) {
        // Leftovers of the killed run are allowed, but only under names that begin with a dot.
        EXPECT_EQ(entry.path().filename().string().front(), '.') << entry.path();
    }

    auto unlimited = std::vector<std::string>{"-c", run};
    unlimited.insert(unlimited.end(), arguments.begin(), arguments.end());
    const auto finished = tools::ChildProcess("/bin/sh", unlimited).finish();
    ASSERT_EQ(finished.exitStatus, 0) << finished.standardError;
    const fs::path folder = firstLine(finished.standardOutput);
    EXPECT_EQ(folder.parent_path(), converted);
    EXPECT_TRUE(fs::exists(folder / "TextDecoder.mlmodelc" / "weights.safetensors"));
    for (const auto& entry : fs::directory_iterator(converted)) {
        EXPECT_EQ(entry.path().filename().string().find(".converting-"), std::string::npos) << entry.path();
    }
}

}  // namespace
