/*
 * Checks how a command line becomes settings and how a model's name is taken from its folder path.
 * The parsing test runs a table of word lists through one parse call each and compares every
 * listed field, so a row also proves that the options it does not mention keep their defaults. The
 * path test needs no real folders, only strings.
 */
#include <gtest/gtest.h>

#include "orvane/Arguments.hpp"
#include "orvane/Helper.hpp"

using orvane::Arguments;

TEST(Arguments, Parse) {
    using Words = std::vector<std::string>;
    // Rows are filled by position, so the field order matters: a new field belongs at the end with
    // a default, or the existing rows shift. A row that stops early expects the defaults below.
    struct Case {
        Words arguments;
        std::string modelFolder;
        std::optional<std::string> tokenizerFolder;
        std::optional<std::string> language;
        Words unknown = {};
        bool help = false;
        bool version = false;
        std::int64_t beamSize = 1;
        bool fullPrecision = false;
    };
    // The first word is the program's name and is not reported as unknown. An option that takes a
    // value consumes the next word whatever it looks like, so "--language --help" sets the
    // language to "--help" and requests no help. A repeated option takes its last occurrence, and
    // a final "--language" without a value even undoes an earlier "--language en". Stray words and
    // misspelt options are collected in the order given.
    const std::vector<Case> cases = {
        {{}, "", std::nullopt, std::nullopt},
        {{"orvane"}, "", std::nullopt, std::nullopt},
        {{"orvane", "--model-folder"}, "", std::nullopt, std::nullopt},
        {{"orvane", "--model-folder", "/m", "--language", "de", "--tokenizer-folder", "/t"}, "/m", "/t", "de"},
        {{"orvane", "--model-folder", "/a", "--model-folder", "/b"}, "/b", std::nullopt, std::nullopt},
        {{"orvane", "--language", "--model-folder"}, "", std::nullopt, "--model-folder"},
        {{"orvane", "stray", "--model-folder", "/m", "--language"}, "/m", std::nullopt, std::nullopt, {"stray"}},
        {{"orvane", "--language", "en", "--model-folder", "/m", "--language"}, "/m", std::nullopt, std::nullopt},
        {{"orvane", "--langauge", "de", "--model-folder", "/m", "-x"}, "/m", std::nullopt, std::nullopt,
         {"--langauge", "de", "-x"}},
        {{"orvane", "--model-folder", "/m", "-h"}, "/m", std::nullopt, std::nullopt, {}, true},
        {{"orvane", "--help", "--version"}, "", std::nullopt, std::nullopt, {}, true, true},
        {{"orvane", "--version", "--model-folder"}, "", std::nullopt, std::nullopt, {}, false, true},
        {{"orvane", "--language", "--help"}, "", std::nullopt, "--help"},
        {{"orvane", "--beam-size", "5", "--model-folder", "/m"}, "/m", std::nullopt, std::nullopt, {}, false, false, 5},
        // A bad beam size is reported with the unknown arguments and leaves the greedy default.
        {{"orvane", "--beam-size", "0", "--model-folder", "/m"}, "/m", std::nullopt, std::nullopt, {"--beam-size", "0"}},
        {{"orvane", "--beam-size", "-2"}, "", std::nullopt, std::nullopt, {"--beam-size", "-2"}},
        {{"orvane", "--beam-size", "wide"}, "", std::nullopt, std::nullopt, {"--beam-size", "wide"}},
        // A flag: what follows it is the next option, not its value.
        {{"orvane", "--full-precision", "--model-folder", "/m"}, "/m", std::nullopt, std::nullopt, {}, false, false, 1, true},
    };
    for (const auto& testCase : cases) {
        const auto parsed = Arguments::parse(testCase.arguments);
        // A failure prints the whole command line, as the rows have no names.
        const std::string label = ::testing::PrintToString(testCase.arguments);
        EXPECT_EQ(parsed.modelFolder, testCase.modelFolder) << label;
        EXPECT_EQ(parsed.tokenizerFolder, testCase.tokenizerFolder) << label;
        EXPECT_EQ(parsed.language, testCase.language) << label;
        EXPECT_EQ(parsed.unknown, testCase.unknown) << label;
        EXPECT_EQ(parsed.helpRequested, testCase.help) << label;
        EXPECT_EQ(parsed.versionRequested, testCase.version) << label;
        EXPECT_EQ(parsed.beamSize, testCase.beamSize) << label;
        EXPECT_EQ(parsed.fullPrecision, testCase.fullPrecision) << label;
    }
}

// Trailing slashes are ignored however many there are, but a path of nothing but the root stays
// "/" instead of becoming empty.
TEST(Arguments, ModelNameIsTheFolderOwnName) {
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny/"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/models/tiny//"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("tiny"), "tiny");
    EXPECT_EQ(orvane::lastPathComponent("/"), "/");
}
