/*
 * Checks which models are recommended for a device, using a test hub server, a log and a base
 * folder that come from the fixture. A configuration found in the repository is merged with the
 * built-in one, and any failure to get it ends in the built-in one alone instead of an exception.
 * Most expectations are therefore computed from the fallback configuration. The device tests use
 * the identifier of the machine they run on, so they hold no fixed model names for it.
 */
#include <gtest/gtest.h>

#include "FendralCore/Logging/DeviceInfo.hpp"
#include "FendralCore/ModelManagement/ModelHubFixture.hpp"
#include "Sablon/ModelRepository/ModelRecommendations.hpp"
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"

using namespace Sablon;

namespace {

const std::string repo = "fendralinc/sablon-coreml";

// One device family whose identifier "Remote1" is a prefix of the "Remote1,1" asked for below. Its
// model name is made up, so an answer that contains it can only come from this file.
const std::string remoteConfig = R"({"name":"sablon-coreml","version":"1.0","device_support":[
    {"chips":"Remote","identifiers":["Remote1"],"models":{"default":"openai_whisper-remote","supported":["openai_whisper-remote"]}}]})";

class ModelRecommendationsTest : public ModelHubTest {
protected:
    ModelSupportConfig fetch(const std::string& endpoint, const std::string& configName = "config.json") {
        return fetchModelSupportConfig(repo, base, std::nullopt, configName, endpoint);
    }
};

}  // namespace

TEST_F(ModelRecommendationsTest, FetchesAndMergesTheRepositoryConfiguration) {
    server.addFile(repo, "config.json", remoteConfig);
    const auto config = fetch(server.endpoint());
    EXPECT_EQ(config.repoVersion(), "1.0");
    // Only one of these families is in remoteConfig; the rest must have come from the built-in
    // configuration.
    ASSERT_EQ(config.deviceSupports().size(), 7u);
    EXPECT_EQ(config.modelSupport("Remote1,1").defaultModel, "openai_whisper-remote");
    // This identifier is not in the remote file, so the answer shows that built-in families
    // survive the merge.
    EXPECT_EQ(config.modelSupport("Mac14,2").defaultModel, "openai_whisper-large-v3-v20240930");
    EXPECT_TRUE(log.contains("Searching for config file matching \"config.json\" in " + repo));
}

TEST_F(ModelRecommendationsTest, SeveralConfigFilesUseTheFirst) {
    server.addFile(repo, "a/config.json", remoteConfig);
    // Not JSON, so choosing this file would lead to the fallback, and the version check below
    // would fail.
    server.addFile(repo, "b/config.json", "broken");
    const auto config = fetch(server.endpoint(), "*config.json");
    EXPECT_EQ(config.repoVersion(), "1.0");
    EXPECT_TRUE(log.contains("Multiple config files found (2). Using first matching file: a/config.json"));
}

TEST_F(ModelRecommendationsTest, AnyFailureGivesTheFallback) {
    // Valid JSON, but the name is a number and there is no device list, so this fails in decoding
    // and not in the download.
    server.addFile("fendral/broken", "config.json", "{\"name\": 3}");
    server.addBrokenFile("fendral/cut", "config.json", remoteConfig, 10);
    server.addFile("fendral/none", "README.md", "no config here");
    struct Case {
        std::string repo;
        std::string endpoint;
        std::string logLine;
    };
    // The cases fail at different stages: no matching file, wrong content, a broken transfer, an
    // unknown repository, no server at the address, and a repository name that climbs out of its
    // folder. Only the first has a log line of its own, as finding no file is not an error.
    const Case cases[] = {
        {"fendral/none", server.endpoint(),
         "No config files found matching \"config.json\" in fendral/none, using fallback"},
        {"fendral/broken", server.endpoint(), "Fetch model support config failed with error: "},
        {"fendral/cut", server.endpoint(), "Fetch model support config failed with error: "},
        {"fendral/missing", server.endpoint(), "Fetch model support config failed with error: "},
        {repo, "http://127.0.0.1:1", "Fetch model support config failed with error: "},
        {"../escape", server.endpoint(), "Fetch model support config failed with error: "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.repo + " at " + testCase.endpoint);
        const auto config =
            fetchModelSupportConfig(testCase.repo, base, std::nullopt, "config.json", testCase.endpoint);
        EXPECT_EQ(config.repoName(), "sablon-coreml-fallback");
        // Compares the device list too, since the name alone would not show that nothing remote
        // was mixed in.
        EXPECT_EQ(config.deviceSupports(), fallbackModelSupportConfig().deviceSupports());
        EXPECT_TRUE(log.anyContains(testCase.logLine));
    }
    // A partial file left here could later be taken for a complete one.
    EXPECT_FALSE(fs::exists(repoFolder("fendral/cut") / "config.json"));
}

TEST_F(ModelRecommendationsTest, RecommendationsFollowThisDevice) {
    const auto& identifier = FendralCore::DeviceInfo::hwModel();
    EXPECT_EQ(recommendedModels(), fallbackModelSupportConfig().modelSupport(identifier));
    EXPECT_TRUE(log.contains("Running on " + identifier));

    server.addFile(repo, "config.json", remoteConfig);
    // The expected value takes the same route as the call under test, fetch and then look up, so
    // it is right on whatever machine runs this.
    const auto expected = fetch(server.endpoint()).modelSupport(identifier);
    EXPECT_EQ(recommendedRemoteModels(repo, base, std::nullopt, "config.json", server.endpoint()), expected);
}

TEST_F(ModelRecommendationsTest, AvailableModelsAreTheSupportedOnesMatchingAPattern) {
    // Without a configuration in the repository the built-in one answers; this machine matches no
    // family, so every known model is supported.
    server.addFile(repo, "README.md", "x");
    const auto& identifier = FendralCore::DeviceInfo::hwModel();
    // The lists below assume the default support. On a machine that matches a family with fewer
    // models they could differ, so the test stops here.
    ASSERT_EQ(fallbackModelSupportConfig().modelSupport(identifier),
              fallbackModelSupportConfig().defaultSupport().models);

    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> expected;
    };
    // Patterns must cover the whole name: "*small" has no star at the end and so excludes longer
    // names such as one ending in "small.en". Several patterns add up, and an empty list selects
    // nothing, not everything.
    const Case cases[] = {
        {{"*tiny*"}, {"openai_whisper-tiny", "openai_whisper-tiny.en"}},
        {{"*base.en", "*small"}, {"openai_whisper-base.en", "openai_whisper-small"}},
        {{"*medium*"}, {}},
        {{}, {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(fetchAvailableModels(repo, testCase.patterns, base, std::nullopt, "config.json", server.endpoint()),
                  testCase.expected);
    }
}
