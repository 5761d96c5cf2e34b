#include <gtest/gtest.h>

#include "orvane/Arguments.hpp"
#include "orvane/Helper.hpp"

using orvane::Arguments;

TEST(Arguments, Parse) {
    struct Case {
        std::vector<std::string> arguments;
        std::string modelFolder;
        std::optional<std::string> tokenizerFolder;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {{}, "", std::nullopt, std::nullopt},
        {{"orvane"}, "", std::nullopt, std::nullopt},
        {{"orvane", "--model-folder"}, "", std::nullopt, std::nullopt},
        {{"orvane", "--model-folder", "/m", "--language", "de", "--tokenizer-folder", "/t"}, "/m", "/t", "de"},
        {{"orvane", "--model-folder", "/a", "--model-folder", "/b"}, "/b", std::nullopt, std::nullopt},
        {{"orvane", "--language", "--model-folder"}, "", std::nullopt, "--model-folder"},
        {{"orvane", "stray", "--model-folder", "/m", "--language"}, "/m", std::nullopt, std::nullopt},
        {{"orvane", "--language", "en", "--model-folder", "/m", "--language"}, "/m", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto parsed = Arguments::parse(testCase.arguments);
        const std::string label = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(parsed.modelFolder, testCase.modelFolder) << label;
        EXPECT_EQ(parsed.tokenizerFolder, testCase.tokenizerFolder) << label;
        EXPECT_EQ(parsed.language, testCase.language) << label;
    }
}

TEST(Arguments, ModelNameIsTheFolderOwnName) {
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny/"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny//"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("tiny"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/"), "/");
}
