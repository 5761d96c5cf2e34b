#include <gtest/gtest.h>


#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/TestFiles.hpp"
#include "Platform/Hub/TestHubServer.hpp"
#include "Sablon/Tokenizer/TokenizerLoader.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

namespace fs = std::filesystem;
using FendralCore::Logging;
using namespace Sablon;

namespace {

std::string fixtureFile(const std::string& fixture, const std::string& name) {
    return TestFiles::read(fs::path(FENDRAL_FIXTURES) / fixture / name);
}

class TokenizerLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestFiles::freshTestFolder("tokenizer-loader");
        folder = root / "tokenizers";
        fs::create_directories(folder);
        cache = ModelUtilities::tokenizerCacheLocation(ModelVariant::tiny, folder);
        for (const std::string name : {"tokenizer.json", "tokenizer_config.json"}) {
            server.addFile("openai/whisper-tiny", name, fixtureFile("whisper-multilingual-tokenizer", name));
        }
        Logging::shared().setLogLevel(Logging::LogLevel::debug);
        Logging::shared().setLoggingCallback([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        Logging::shared().setLoggingCallback(nullptr);
        Logging::shared().setLogLevel(Logging::LogLevel::none);
        fs::remove_all(root);
    }

    std::shared_ptr<WhisperTokenizer> load(const std::vector<fs::path>& additional = {}) {
        return ModelUtilities::loadTokenizer(ModelVariant::tiny, folder, additional, false, server.endpoint());
    }
    std::string checking(const fs::path& location, bool found) {
        return "Checking for local tokenizer at " + (location / "tokenizer.json").string() + " - " +
               (found ? "found" : "not found");
    }

    TestHubServer server;
    fs::path root;
    fs::path folder;
    fs::path cache;
    std::vector<std::string> lines;
};

TEST(TokenizerRepository, NameAndCacheFollowTheVariant) {
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::largev3), "openai/whisper-large-v3");
    EXPECT_EQ(ModelUtilities::tokenizerRepositoryName(ModelVariant::tinyEn), "openai/whisper-tiny.en");
    EXPECT_EQ(ModelUtilities::tokenizerCacheLocation(ModelVariant::tinyEn, fs::path("/models/m")),
              fs::path("/models/m/models/openai/whisper-tiny.en"));
}

TEST_F(TokenizerLoaderTest, EmptyFolderDownloadsIntoTheCacheThenLoadsFromIt) {
    const auto downloaded = load();
    EXPECT_EQ(lines, (std::vector<std::string>{checking(cache, false), checking(folder, false),
                                               "No tokenizer found in any local search paths",
                                               "Downloading tokenizer from Hub at " + cache.string()}));
    EXPECT_EQ(downloaded->specialTokens().timeTokenBegin, 50364);
    EXPECT_TRUE(fs::exists(cache / "tokenizer.json"));

    lines.clear();
    const auto cached = load();
    EXPECT_EQ(lines, (std::vector<std::string>{checking(cache, true), "Found local tokenizer at " + cache.string(),
                                               "Loading tokenizer from " + cache.string()}));
    EXPECT_EQ(cached->specialTokens(), downloaded->specialTokens());
}

TEST_F(TokenizerLoaderTest, UnusableLocalCopiesFallBackToTheDownload) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expectedLine;
    };
    const std::vector<Case> cases = {
        {"no configuration", {{"tokenizer.json", "{}"}}, "Tokenizer configuration not found in local config"},
        {"corrupt data", {{"tokenizer.json", "{\"model\": [1, 2"}, {"tokenizer_config.json", "{\"tokenizer_class\": \"WhisperTokenizer\"}"}},
         "Error loading local tokenizer: Invalid tokenizer.json"},
        {"unsupported class", {{"tokenizer.json", fixtureFile("whisper-en-tokenizer", "tokenizer.json")},
                               {"tokenizer_config.json", "{\"tokenizer_class\": \"T5Tokenizer\"}"}},
         "Error loading local tokenizer: Unsupported tokenizer class: T5Tokenizer"},
    };
    for (const auto& testCase : cases) {
        fs::remove_all(folder);
        for (const auto& [name, content] : testCase.files) TestFiles::write(folder / name, content);
        lines.clear();
        const auto tokenizer = load();
        ASSERT_GE(lines.size(), 4u) << testCase.name;
        EXPECT_EQ(lines[1], checking(folder, true)) << testCase.name;
        EXPECT_EQ(lines[3].substr(0, testCase.expectedLine.size()), testCase.expectedLine) << testCase.name;
        EXPECT_EQ(lines.back(), "Downloading tokenizer from Hub at " + cache.string()) << testCase.name;
        EXPECT_EQ(tokenizer->specialTokens().endToken, 50257) << testCase.name;
    }
}

TEST_F(TokenizerLoaderTest, AdditionalPathsAreSearchedInOrder) {
    const auto english = fs::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer";
    const auto tokenizer = load({root / "absent", english});
    EXPECT_EQ(lines, (std::vector<std::string>{checking(cache, false), checking(folder, false),
                                               checking(root / "absent", false), checking(english, true),
                                               "Found local tokenizer at " + english.string(),
                                               "Loading tokenizer from " + english.string()}));
    EXPECT_EQ(tokenizer->specialTokens().endToken, 50256);
    // The wrapper remembers the configured folder, not the place the files came from.
    EXPECT_EQ(dynamic_cast<const WhisperTokenizerWrapper&>(*tokenizer).tokenizerFolder(), folder);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TokenizerLoaderTest, FailedDownloadIsTheResult) {
    EXPECT_THROW(ModelUtilities::loadTokenizer(ModelVariant::largev3, folder, {}, false, server.endpoint()),
                 Platform::Hub::HubError);
}

}  // namespace
