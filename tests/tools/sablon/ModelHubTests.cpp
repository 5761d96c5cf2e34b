/*
 * Runs the `download` and `models` commands in this process against a test server that stands in
 * for the model hub. The fixture gives each test a folder of its own and a server holding one
 * variant made of three model files. hub() completes a command line with the repository, the
 * endpoint and the download folder, and the tests then check the exit status, the captured streams
 * and the requests the server recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "Platform/Hub/TestHubServer.hpp"
#include "tools/sablon/ModelHubCommands.hpp"
#include "tools/sablon/SablonRuns.hpp"

namespace {

namespace fs = std::filesystem;
using SablonRuns::runSablon;

class SablonModelHub : public ::testing::Test {
protected:
    SablonModelHub() {
        std::random_device device;
        // A random suffix keeps test processes that run at the same time out of each other's
        // folders.
        base_ = fs::temp_directory_path() / ("sablon-hub-" + std::to_string(device()));
        fs::create_directories(base_);
        for (const auto* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
            server_.addFile(repo, std::string("openai_whisper-tiny/") + model + ".mlmodelc/model.json", model);
        }
    }
    // The variable belongs to the whole process, so it is cleared here, where a failed ASSERT
    // cannot skip it, and the next test starts without a token.
    ~SablonModelHub() override {
        ::unsetenv(tools::sablon::tokenVariable);
        fs::remove_all(base_);
    }

    std::vector<std::string> hub(std::vector<std::string> arguments) const {
        // `--endpoint` has to be last in this list: the value pushed next belongs to it.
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
    // Standard output must be the folder's path and one newline, nothing else: the last character
    // is dropped and the rest is used as a path.
    const fs::path folder = run.out.substr(0, run.out.size() - 1);
    EXPECT_TRUE(fs::exists(folder / "TextDecoder.mlmodelc/model.json")) << run.out;
    EXPECT_EQ(run.out.find("hf_secret_value"), std::string::npos);
    EXPECT_EQ(run.err.find("hf_secret_value"), std::string::npos);
    bool sentToken = false;
    // One request with the token is enough; requests without it do not fail the test.
    for (const auto& request : server_.requests()) sentToken |= request.authorization == "Bearer hf_secret_value";
    EXPECT_TRUE(sentToken);

    const auto listed = runSablon(hub({"models"}));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  openai_whisper-tiny\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("recommended: "), std::string::npos) << listed.out;
}

TEST_F(SablonModelHub, AnUnknownVariantFailsTheRun) {
    const auto run = runSablon(hub({"download", "enormous"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("sablon: "), std::string::npos);
}

}  // namespace
