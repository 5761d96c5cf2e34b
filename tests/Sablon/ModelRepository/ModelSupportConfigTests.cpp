/*
 * Checks how a device identifier is turned into a set of models, and how device families given by
 * a repository are combined with the built-in fallback list. Two helpers search a model list by
 * name and a config by chip label; the tests compare lookups, merged families and the JSON form
 * with literal values or with the fallback config itself. A change to the fallback's families,
 * their order or their models therefore shows up in several tests at once.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FendralCore/ModelManagement/ModelHubFixture.hpp"
#include "Sablon/ModelRepository/ModelSupportConfig.hpp"
#include "Sablon/Models/Coding/JSONDecodingError.hpp"

using namespace Sablon;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The label must belong to one of the config's families, because the search result is dereferenced
// directly. A family without chips cannot match, since an empty optional is unequal to any string.
// The returned reference points into the config, which has to outlive it.
const DeviceSupport& familyWithChips(const ModelSupportConfig& config, const std::string& chips) {
    const auto& families = config.deviceSupports();
    return *std::find_if(families.begin(), families.end(),
                         [&](const DeviceSupport& family) { return family.chips == chips; });
}

}  // namespace

// The iPad13 rows carry the rule: whichever A14 identifier is a prefix of iPad13,1 is also a
// prefix of iPad13,10, yet that device must resolve to M1. The length of the match has to decide.
TEST(ModelSupportConfig, LongestIdentifierPrefixWins) {
    struct Case {
        std::string identifier;
        std::string defaultModel;
        std::optional<std::string> chips;  // absent: the default support
    };
    const Case cases[] = {
        {"Mac14,2", "openai_whisper-large-v3-v20240930", "M2, M3, M4"},
        {"iPad13,18", "openai_whisper-base", "A14"},
        {"iPad13,10", "openai_whisper-large-v3-v20240930_626MB", "M1"},
        {"iPad13,1", "openai_whisper-base", "A14"},
        {"iPhone12,3", "openai_whisper-tiny", "A12, A13, S9, S10"},
        {"RealityDevice14,1", "openai_whisper-base", std::nullopt},
        {"", "openai_whisper-base", std::nullopt},
    };
    const auto& config = fallbackModelSupportConfig();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.identifier);
        const auto support = config.modelSupport(testCase.identifier);
        EXPECT_EQ(support.defaultModel, testCase.defaultModel);
        // An unknown device and an empty identifier both take the default branch.
        const auto& expected =
            testCase.chips ? familyWithChips(config, *testCase.chips).models : config.defaultSupport().models;
        EXPECT_EQ(support, expected);
    }
}

TEST(ModelSupportConfig, LookupsAreLogged) {
    const LogCapture log;
    const auto& config = fallbackModelSupportConfig();
    config.modelSupport("iPhone14,5");
    config.modelSupport("RealityDevice14,1");
    // iPhone14,5 matches through the entry iPhone14, but the message lists the identifiers of the
    // whole family.
    EXPECT_TRUE(log.contains("Matched iPhone14,5 to devices: [\"iPhone14\", \"iPad14,1\", \"iPad14,2\"]"));
    EXPECT_TRUE(log.contains("No device support found for RealityDevice14,1, using default"));
}

TEST(ModelSupportConfig, FallbackHoldsTheBuiltInFamilies) {
    const auto& config = fallbackModelSupportConfig();
    EXPECT_EQ(config.repoName(), "sablon-coreml-fallback");
    EXPECT_EQ(config.repoVersion(), "0.4");
    std::vector<std::string> chips;
    // A missing label becomes an empty string, so it would show as a mismatch in the comparison
    // below.
    for (const auto& family : config.deviceSupports()) chips.push_back(family.chips.value_or(""));
    EXPECT_EQ(chips,
              (std::vector<std::string>{"A12, A13, S9, S10", "A16, A17 Pro, A18", "M1", "M2, M3, M4", "A14", "A15"}));
    EXPECT_EQ(familyWithChips(config, "M1").identifiers.size(), 20u);
    // This family supports 22 models and 22 are known, so the size check in the loop below holds
    // for it only with an empty disabled list.
    EXPECT_EQ(familyWithChips(config, "M2, M3, M4").models.supported.size(), 22u);

    // Known models: first-occurrence order over all families, each once.
    const auto& known = config.knownModels();
    EXPECT_EQ(known.size(), 22u);
    EXPECT_EQ(std::vector<std::string>(known.begin(), known.begin() + 4),
              (std::vector<std::string>{"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny",
                                        "openai_whisper-tiny.en"}));
    // Having no identifiers, the default support cannot be found by prefix; it is what remains
    // when nothing matches.
    EXPECT_EQ(config.defaultSupport().models.supported, known);
    EXPECT_FALSE(config.defaultSupport().chips);
    EXPECT_TRUE(config.defaultSupport().identifiers.empty());

    // Disabled: the known models a family does not support.
    for (const auto& family : config.deviceSupports()) {
        // The sizes alone would still add up if one model were in both lists and another in
        // neither, so the next line also checks that the lists do not overlap.
        EXPECT_EQ(family.models.supported.size() + family.models.disabled.size(), known.size()) << *family.chips;
        for (const auto& model : family.models.disabled) EXPECT_FALSE(contains(family.models.supported, model));
    }
}

TEST(ModelSupportConfig, RemoteFamiliesAreMergedWithTheFallback) {
    const DeviceSupport remoteFamily{
        "Remote", {"iPhone14", "Remote1"}, {"remote-default", {"remote-model", "openai_whisper-base"}, {}}};
    const ModelSupportConfig config("sablon-coreml", "1.0", {remoteFamily}, true);

    const auto& families = config.deviceSupports();
    // The remote family shares iPhone14 with the A15 family and absorbs it: 1 + 6 - 1 = 6.
    ASSERT_EQ(families.size(), 6u);  // the remote family, then the five fallback families it shares nothing with
    EXPECT_EQ(families[0].chips, "Remote");
    // Remote models come first in their own order, then the A15 models not yet listed, so a model
    // named by both appears once.
    std::vector<std::string> expected = {"remote-model", "openai_whisper-base"};
    for (const auto& model : familyWithChips(fallbackModelSupportConfig(), "A15").models.supported) {
        if (!contains(expected, model)) expected.push_back(model);
    }
    EXPECT_EQ(families[0].models.supported, expected);
    EXPECT_EQ(families[0].models.defaultModel, "remote-default");
    // A15 was the last fallback family, so the other five keep their order at positions 1 to 5.
    EXPECT_EQ(families[1].chips, "A12, A13, S9, S10");
    EXPECT_EQ(families[5].chips, "A14");
    EXPECT_EQ(config.modelSupport("iPhone14,2").defaultModel, "remote-default");
    EXPECT_TRUE(contains(config.knownModels(), "remote-model"));
}

TEST(ModelSupportConfig, MergeOnlyForRepositoriesTheFallbackNameContains) {
    // It has no chips, so the overlap with a fallback family comes from the identifier Mac14
    // alone. That overlap makes the merged count 6 instead of 7.
    const DeviceSupport remoteFamily{std::nullopt, {"Mac14"}, {"m", {"m"}, {}}};
    struct Case {
        std::string repoName;
        bool includeFallback;
        std::size_t families;
    };
    const Case cases[] = {
        {"sablon-coreml", true, 6},
        {"sablon-coreml-fallback", true, 6},
        {"other/repo", true, 1},
        {"sablon-coreml", false, 1},
    };
    for (const auto& testCase : cases) {
        const ModelSupportConfig config(testCase.repoName, "1", {remoteFamily}, testCase.includeFallback);
        EXPECT_EQ(config.deviceSupports().size(), testCase.families) << testCase.repoName;
    }
}

TEST(ModelSupportConfig, JsonFormDecodesWithMergeAndEncodesTheSameKeys) {
    const std::string text = R"({"name":"other/repo","version":"2","device_support":[
        {"identifiers":["X1"],"models":{"default":"a","supported":["a","b"]}},
        {"chips":"Y","identifiers":["Y1"],"models":{"default":"c","supported":["c"]}}]})";
    // The fallback's name does not contain other/repo, so nothing is merged in and the counts
    // below come from the text alone.
    const auto config = Coding::decodeText<ModelSupportConfig>(text);
    EXPECT_EQ(config.repoName(), "other/repo");
    ASSERT_EQ(config.deviceSupports().size(), 2u);
    EXPECT_FALSE(config.deviceSupports()[0].chips);
    // Disabled models are worked out, not read: the known a, b, c without the family's own c leave
    // a and b.
    EXPECT_EQ(config.deviceSupports()[1].models.disabled, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(config.knownModels(), (std::vector<std::string>{"a", "b", "c"}));

    // Equality with the source text also shows that the computed disabled lists and the absent
    // chips are not written.
    const auto json = Coding::encode(config);
    EXPECT_EQ(json, Coding::parse(text));

    const auto merged =
        Coding::decodeText<ModelSupportConfig>(R"({"name":"sablon-coreml","version":"2","device_support":[]})");
    EXPECT_EQ(merged.deviceSupports(), fallbackModelSupportConfig().deviceSupports());
}

// A missing key at any of three depths, a number in place of a string and text that is not JSON
// must all surface as the same error type.
TEST(ModelSupportConfig, MalformedJsonIsADecodingError) {
    const std::string texts[] = {
        R"({"name":"r","version":"1"})",
        R"({"name":"r","version":"1","device_support":[{"identifiers":["X"]}]})",
        R"({"name":"r","version":1,"device_support":[]})",
        R"({"name":"r","version":"1","device_support":[{"identifiers":["X"],"models":{"default":"a"}}]})",
        "not json",
    };
    for (const auto& text : texts)
        EXPECT_THROW(Coding::decodeText<ModelSupportConfig>(text), JSONDecodingError) << text;
}
