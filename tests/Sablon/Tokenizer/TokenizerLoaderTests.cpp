/*
 * Checks where a tokenizer is looked for and what happens when the files are absent, incomplete or
 * broken. The fixture gives each test an empty folder, a test hub server holding the tiny model's
 * files, and a debug log captured into a list of lines. The tests then read the search order from
 * those lines: the cache location, the configured folder, any additional paths, and the hub last.
 * The server's request list shows whether the network was used, and special token ids show which
 * files were loaded. Logging is shared by the whole process, so setup and teardown must stay
 * paired.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/TestFiles.hpp"
#include "Platform/Hub/TestHubServer.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Sablon/Tokenizer/TokenizerLoader.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

namespace fs = std::filesystem;
using FendralCore::Logging;
using namespace Sablon;

namespace {

// The fixture root comes from a macro set by the build, so the tests do not depend on the working
// directory.
std::string fixtureFile(const std::string& fixture, const std::string& name) {
    return TestFiles::read(fs::path(FENDRAL_FIXTURES) / fixture / name);
}

class TokenizerLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestFiles::freshTestFolder("tokenizer-loader");
        folder = root / "tokenizers";
        fs::create_directories(folder);
        // Taken while the folder is still empty, so this is the bare repository folder. After a
        // download the same call answers with a snapshot folder below it, so a test must ask again
        // instead of reusing this value.
        cache = ModelUtilities::tokenizerCacheLocation(ModelVariant::tiny, folder);
        for (const std::string name : {"tokenizer.json", "tokenizer_config.json"}) {
            // Only this repository is registered, so a request for another variant fails at the
            // server; the failed download test relies on that.
            server.addFile("openai/whisper-tiny", name, fixtureFile("whisper-multilingual-tokenizer", name));
        }
        // The level is raised before any load, since the search messages are compared line by
        // line.
        Logging::shared().setLogLevel(Logging::LogLevel::debug);
        Logging::shared().setLoggingCallback([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        // The callback captures the fixture, so it must be removed before the fixture is
        // destroyed; otherwise a later log line would be pushed into a dead vector.
        Logging::shared().setLoggingCallback(nullptr);
        Logging::shared().setLogLevel(Logging::LogLevel::none);
        fs::remove_all(root);
    }

    // Loads always name the test server as endpoint, so even a load that falls back to downloading
    // stays within the test.
    std::shared_ptr<WhisperTokenizer> load(const std::vector<fs::path>& additional = {}, bool allowDownload = true) {
        return ModelUtilities::loadTokenizer(ModelVariant::tiny, folder, additional, false, allowDownload,
                                             server.endpoint());
    }
    // Only tokenizer.json is named, and "found" speaks for that file alone: a folder without a
    // configuration still counts as found here and fails at a later step.
    std::string checking(const fs::path& location, bool found) {
        return "Checking for local tokenizer at " + (location / "tokenizer.json").string() + " - " +
               (found ? "found" : "not found");
    }

    TestHubServer server;
    fs::path root;
    fs::path folder;
    fs::path cache;
    // In order of arrival. Tests index into it: 0 is the check of the cache and 1 the check of the
    // configured folder.
    std::vector<std::string> lines;
};

// The cache folder is the repository name with "models--" in front and its slash turned into two
// dashes: openai/whisper-tiny.en becomes models--openai--whisper-tiny.en.
TEST(TokenizerRepository, NameAndCacheFollowTheVariant) {
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::largev3), "openai/whisper-large-v3");
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::tinyEn), "openai/whisper-tiny.en");
    EXPECT_EQ(ModelUtilities::tokenizerCacheLocation(ModelVariant::tinyEn, fs::path("/models/m")),
              fs::path("/models/m/models--openai--whisper-tiny.en"));
}

TEST_F(TokenizerLoaderTest, EmptyFolderDownloadsIntoTheCacheThenLoadsFromIt) {
    const auto downloaded = load();
    // Both local places are checked before the download starts, and the whole list is compared, so
    // an extra or reordered message fails as well.
    EXPECT_EQ(lines, (std::vector<std::string>{checking(cache, false), checking(folder, false),
                                               "No tokenizer found in any local search paths",
                                               "Downloading tokenizer from Hub at " + cache.string()}));
    EXPECT_EQ(downloaded->specialTokens().timeTokenBegin, 50364);
    // Once downloaded, the cache location is the snapshot of main.
    const auto snapshot = ModelUtilities::tokenizerCacheLocation(ModelVariant::tiny, folder);
    // The snapshot folder is named by the commit the server reports, which is why the path cannot
    // be written out as a constant.
    EXPECT_EQ(snapshot, cache / "snapshots" / server.commit("openai/whisper-tiny"));
    EXPECT_TRUE(fs::exists(snapshot / "tokenizer.json"));

    // Cleared so that the second load is judged by its own messages.
    lines.clear();
    const auto cached = load();
    // The first hit ends the search: the configured folder is not checked again and nothing is
    // downloaded.
    EXPECT_EQ(lines, (std::vector<std::string>{checking(snapshot, true), "Found local tokenizer at " + snapshot.string(),
                                               "Loading tokenizer from " + snapshot.string()}));
    EXPECT_EQ(cached->specialTokens(), downloaded->specialTokens());
}

TEST_F(TokenizerLoaderTest, ALocalCopyWithoutConfigurationFallsBackToTheDownload) {
    // The data is a bare object that holds no vocabulary. The load still succeeds because the
    // absent configuration sends it to the hub instead of on to building from this file.
    TestFiles::write(folder / "tokenizer.json", "{}");
    const auto tokenizer = load();
    // Guards the indexing below; a shorter log stops the test here instead of reading past the
    // end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], checking(folder, true));
    EXPECT_EQ(lines[3], "Tokenizer configuration not found in local config");
    EXPECT_EQ(lines.back(), "Downloading tokenizer from Hub at " + cache.string());
    // This id can only come from the downloaded multilingual files, not from the local "{}".
    EXPECT_EQ(tokenizer->specialTokens().endToken, 50257);
}

// Without downloading, a missing file is named and the hub is never asked.
TEST_F(TokenizerLoaderTest, WithoutDownloadingAMissingFileIsNamed) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string missing;
    } cases[] = {
        {"nothing anywhere", [] {}, "tokenizer.json"},
        {"data without configuration", [&] { TestFiles::write(folder / "tokenizer.json", "{}"); },
         "tokenizer_config.json"},
    };
    // The cases share one folder and their order matters: the first needs it empty, and the data
    // file written by the second stays there.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.prepare();
        try {
            load({}, false);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const ModelUtilities::TokenizerFilesMissing& error) {
            EXPECT_EQ(error.missingFile(), testCase.missing);
            EXPECT_NE(std::string(error.what()).find(testCase.missing), std::string::npos) << error.what();
            // The message has to name the folder too, so that a user knows where the file was
            // expected.
            EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// A local copy that is there but cannot be used is reported with the file and the reason; going to
// the network instead would hide it.
TEST_F(TokenizerLoaderTest, BrokenLocalCopiesFailNamingTheFile) {
    // Both texts are usable as they stand, so each case below breaks exactly one thing and the
    // error can be pinned to it.
    const std::string config = "{\"tokenizer_class\": \"WhisperTokenizer\"}";
    const auto data = fixtureFile("whisper-en-tokenizer", "tokenizer.json");
    const auto writeFiles = [&](const std::string& dataText, const std::string& configText) {
        TestFiles::write(folder / "tokenizer.json", dataText);
        TestFiles::write(folder / "tokenizer_config.json", configText);
    };
    // The regular file has to go first: making a directory, a FIFO or a link fails when the name
    // is already taken.
    const auto replace = [&](const char* name, const std::function<void(const fs::path&)>& make) {
        fs::remove(folder / name);
        make(folder / name);
    };
    struct Case {
        std::string name;
        std::function<void()> prepare;
        // Empty when neither file alone is at fault; the message must then name the folder.
        std::string faultyFile;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"corrupt data", [&] { writeFiles("{\"model\": [1, 2", config); }, "tokenizer.json", "Invalid tokenizer.json"},
        {"corrupt configuration", [&] { writeFiles(data, "{\"tokenizer_class\": "); }, "tokenizer_config.json",
         "Invalid tokenizer_config.json"},
        {"data a directory",
         [&] {
             writeFiles(data, config);
             replace("tokenizer.json", [](const fs::path& file) { fs::create_directory(file); });
         },
         "tokenizer.json", "not a regular file"},
        {"data a FIFO",
         [&] {
             writeFiles(data, config);
             // Opening a FIFO for reading waits until a writer appears, so the loader has to look
             // at the file type before it opens the file, or this case would hang. The assertion
             // leaves only this lambda, not the test.
             replace("tokenizer.json", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); });
         },
         "tokenizer.json", "not a regular file"},
        {"data a dangling link",
         [&] {
             writeFiles(data, config);
             // The target is never created. The link itself must still count as found, although a
             // check that follows links would say that nothing is there.
             replace("tokenizer.json", [&](const fs::path& file) { fs::create_symlink(root / "gone.json", file); });
         },
         "tokenizer.json", "cannot be opened"},
        {"configuration a dangling link",
         [&] {
             writeFiles(data, config);
             replace("tokenizer_config.json", [&](const fs::path& file) { fs::create_symlink(root / "gone.json", file); });
         },
         "tokenizer_config.json", "cannot be opened"},
        {"unsupported class", [&] { writeFiles(data, "{\"tokenizer_class\": \"T5Tokenizer\"}"); }, "",
         "cannot be built: Unsupported tokenizer class: T5Tokenizer"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from an empty folder, so a directory, FIFO or link left by the previous
        // one cannot get in its way.
        fs::remove_all(folder);
        fs::create_directories(folder);
        testCase.prepare();
        lines.clear();
        try {
            // Downloading is allowed here on purpose: the error and the empty request list
            // together show that a broken copy does not fall back to the hub.
            load();
            ADD_FAILURE() << "loaded";
        } catch (const Platform::Tokenizers::TokenizerError& error) {
            const std::string message = error.what();
            const auto named = testCase.faultyFile.empty() ? folder : folder / testCase.faultyFile;
            EXPECT_NE(message.find(named.string()), std::string::npos) << message;
            EXPECT_NE(message.find(testCase.reason), std::string::npos) << message;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], checking(folder, true));
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(TokenizerLoaderTest, AdditionalPathsAreSearchedInOrder) {
    // The fixture folder itself serves as a search path, so the files are read in place.
    const auto english = fs::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer";
    const auto tokenizer = load({root / "absent", english});
    // The absent path is reported and passed over, and the search ends at the first path that has
    // the file.
    EXPECT_EQ(lines, (std::vector<std::string>{checking(cache, false), checking(folder, false),
                                               checking(root / "absent", false), checking(english, true),
                                               "Found local tokenizer at " + english.string(),
                                               "Loading tokenizer from " + english.string()}));
    // The English vocabulary ends at 50256 and the multilingual one at 50257, so this shows that
    // the files of the additional path were used although the variant is multilingual.
    EXPECT_EQ(tokenizer->specialTokens().endToken, 50256);
    // The wrapper remembers the configured folder, not the place the files came from.
    EXPECT_EQ(dynamic_cast<const WhisperTokenizerWrapper&>(*tokenizer).tokenizerFolder(), folder);
    EXPECT_TRUE(server.requests().empty());
}

// The server holds only the tiny repository, so the download for this variant fails, and the hub's
// own error must reach the caller instead of a missing-file error.
TEST_F(TokenizerLoaderTest, FailedDownloadIsTheResult) {
    EXPECT_THROW(ModelUtilities::loadTokenizer(ModelVariant::largev3, folder, {}, false, true, server.endpoint()),
                 Platform::Hub::HubError);
}

}  // namespace
