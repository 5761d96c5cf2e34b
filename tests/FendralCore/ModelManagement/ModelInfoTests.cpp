/*
 * Checks how ModelInfo derives patterns, texts and paths from its optional levels, and how
 * literalPrefix picks out the fixed leading part of a repository pattern. Each test works on
 * values of its own, and no files are touched.
 */
#include <gtest/gtest.h>

#include "FendralCore/ModelManagement/ModelInfo.hpp"
#include "FendralCore/ModelManagement/RepositoryPattern.hpp"

using FendralCore::ModelInfo;
using Platform::ML::ComputeUnits;

TEST(ModelInfo, DerivedValuesFollowThePresentLevels) {
    struct Case {
        ModelInfo info;
        std::string downloadPattern;
        std::string description;
        std::string modelURL;
    };
    const Case cases[] = {
        {{std::nullopt, std::nullopt, "n", ComputeUnits::all}, "n/*/*/*", "n", "/B/n"},
        {{std::nullopt, "q", "n", ComputeUnits::all}, "n/*/q/*", "n/q", "/B/n/q"},
        {{"v1", std::nullopt, "n", ComputeUnits::all}, "n/v1/*/*", "n/v1", "/B/n/v1"},
        {{"v1", "q", "n", ComputeUnits::all}, "n/v1/q/*", "n/v1/q", "/B/n/v1/q"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.description);
        EXPECT_EQ(testCase.info.downloadPattern(), testCase.downloadPattern);
        EXPECT_EQ(testCase.info.description(), testCase.description);
        EXPECT_EQ(testCase.info.modelURL("/B").string(), testCase.modelURL);
    }
}

TEST(ModelInfo, DebugDescriptionNamesComputeUnitsAndMissingLevels) {
    EXPECT_EQ((ModelInfo{std::nullopt, "q", "n", ComputeUnits::cpuAndNeuralEngine}).debugDescription(),
              "ModelInfo(name: n, version: nil, variant: q, computeUnit: cpuAndNeuralEngine)");
    EXPECT_EQ((ModelInfo{"v", std::nullopt, "n", static_cast<ComputeUnits>(9)}).debugDescription(),
              "ModelInfo(name: n, version: v, variant: nil, computeUnit: unknown)");
}

TEST(ModelInfo, FindBaseFolderWalksUpToTheModelsParent) {
    const ModelInfo info{std::nullopt, std::nullopt, "n", ComputeUnits::all};
    // The walk passes y and x, meets "n", and returns its parent "/a". Without a component "n" it
    // has to stop at the root, which is its own parent, and return nothing.
    EXPECT_EQ(info.findBaseFolder("/a/n/x/y"), std::filesystem::path("/a"));
    EXPECT_EQ(info.findBaseFolder("/a/n"), std::filesystem::path("/a"));
    EXPECT_EQ(info.findBaseFolder("/a/m/x/y"), std::nullopt);
    EXPECT_EQ(info.findBaseFolder("/"), std::nullopt);
}

TEST(RepositoryPattern, LiteralPrefixStopsAtTheFirstWildcardComponent) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"openai_whisper-tiny/*", "openai_whisper-tiny"},
        {"a//b/*/c", "a/b"},
        {"/a/b", "a/b"},
        {"*/AudioEncoder*", std::nullopt},
        {"a*/b", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [pattern, prefix] : cases) EXPECT_EQ(FendralCore::literalPrefix(pattern), prefix) << pattern;
}
