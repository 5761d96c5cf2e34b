/*
 * Exercises model lookup on disk, variant detection from tensor sizes, and the listing of model
 * folders. The lookup tests build real files and directories in a TemporaryFolder, which deletes
 * them when it goes out of scope, and compare the returned paths. The detection and listing tests
 * are tables of inputs and expected results looped over in one test body. The unknown-vocabulary
 * test also changes the process-wide logger, so it has to put the callback and level back before
 * it ends.
 */
#include <gtest/gtest.h>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/ModelUtilities.hpp"
#include "TemporaryFolder.hpp"

using namespace Sablon;
using FendralCore::Logging;

namespace {

// Points at the model file inside the package, because the lookup by name is expected to return
// that inner file and not the .mlpackage folder.
const std::string packageFile = "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel";

}  // namespace

// The names are compared by index, so reordering the variants breaks this test even if each
// description stays right. A variant counts as multilingual exactly when its name lacks ".en",
// which includes the three large ones.
TEST(ModelVariant, DescriptionsAndLanguagesInDeclarationOrder) {
    const std::vector<std::string_view> expected = {"tiny",   "tiny.en",   "base",  "base.en",  "small",   "small.en",
                                                    "medium", "medium.en", "large", "large-v2", "large-v3"};
    // Must be an ASSERT: with differing sizes the loop below could index past the end of
    // allModelVariants.
    ASSERT_EQ(allModelVariants.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const ModelVariant variant = allModelVariants[index];
        EXPECT_EQ(description(variant), expected[index]);
        EXPECT_EQ(isMultilingual(variant), expected[index].find(".en") == std::string_view::npos) << expected[index];
    }
}

// With neither form on disk the compiled path still comes back, so a returned path is no proof
// that the model exists. The package wins in just one row, where it is present and the compiled
// folder is not.
TEST(DetectModelURL, PrefersCompiledUnlessOnlyThePackageExists) {
    struct Case {
        bool compiled;
        bool package;
        bool expectPackage;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, true}, {true, true, false}};
    for (const auto& testCase : cases) {
        // A new folder for each row keeps directories made for one case from changing the next.
        TemporaryFolder folder;
        if (testCase.compiled) folder.makeDirectory("TextDecoder.mlmodelc");
        if (testCase.package) folder.touch(packageFile);
        const auto expected = folder.path() / (testCase.expectPackage ? packageFile : "TextDecoder.mlmodelc");
        EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "TextDecoder"), expected);
        // Leaving out the third argument has to give the same answer as passing false.
        EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "TextDecoder", false), expected);
    }
}

// The steps share one folder and build on each other, so their order matters: nothing there, then
// a nested match, then a direct match as well.
TEST(DetectModelURL, RecursiveFindsANestedCompiledModel) {
    TemporaryFolder folder;
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder", true),
              folder.path() / "AudioEncoder.mlmodelc");
    folder.makeDirectory("nested/deeper/AudioEncoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder", true),
              folder.path() / "nested/deeper/AudioEncoder.mlmodelc");
    // The nested copy still exists here, which shows that a direct child is preferred over a
    // deeper one.
    folder.makeDirectory("AudioEncoder.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path(), "AudioEncoder", true),
              folder.path() / "AudioEncoder.mlmodelc");
    // A folder that does not exist yields the default compiled path instead of an exception from
    // the directory walk.
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path() / "missing", "AudioEncoder", true),
              folder.path() / "missing" / "AudioEncoder.mlmodelc");
}

// Without a model name there is no default path to build, so an empty or missing folder gives
// nullopt.
TEST(DetectModelURL, FirstModelInFolderPrefersCompiled) {
    TemporaryFolder folder;
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path()), std::nullopt);
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path() / "missing"), std::nullopt);
    folder.touch("readme.md");
    folder.makeDirectory("A.mlpackage");
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path()), folder.path() / "A.mlpackage");
    // Z sorts after A, so picking it shows that the compiled form is preferred over name order.
    folder.makeDirectory("Z.mlmodelc");
    EXPECT_EQ(ModelUtilities::detectModelURL(folder.path()), folder.path() / "Z.mlmodelc");
}

// The vocabulary size selects the family and the width the size within it. 51864 gives
// English-only variants, and a width without a match, such as 100, falls back to base. Width 1280
// with 51864 is also baseEn, since no English-only large variant exists. 51866 gives largev3
// whatever the width.
TEST(DetectVariant, FollowsTheVocabularyAndWidthTable) {
    struct Case {
        std::size_t logits;
        std::size_t width;
        ModelVariant expected;
    };
    const Case cases[] = {
        {51864, 384, ModelVariant::tinyEn},   {51864, 512, ModelVariant::baseEn},  {51864, 768, ModelVariant::smallEn},
        {51864, 1024, ModelVariant::mediumEn}, {51864, 1280, ModelVariant::baseEn}, {51864, 100, ModelVariant::baseEn},
        {51865, 384, ModelVariant::tiny},     {51865, 512, ModelVariant::base},    {51865, 768, ModelVariant::small},
        {51865, 1024, ModelVariant::medium},  {51865, 1280, ModelVariant::largev2}, {51865, 100, ModelVariant::base},
        {51866, 384, ModelVariant::largev3},  {51866, 1280, ModelVariant::largev3}, {51866, 7, ModelVariant::largev3},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelUtilities::detectVariant(testCase.logits, testCase.width), testCase.expected)
            << testCase.logits << " " << testCase.width;
    }
}

TEST(DetectVariant, UnknownVocabularyLogsAndDefaultsToBase) {
    std::vector<std::string> messages;
    Logging::shared().setLoggingCallback([&](const std::string& message) { messages.push_back(message); });
    Logging::shared().setLogLevel(Logging::LogLevel::error);
    const ModelVariant variant = ModelUtilities::detectVariant(50000, 512);
    // The callback holds a reference to the local messages vector, so it must be removed before
    // this test returns.
    Logging::shared().setLoggingCallback(nullptr);
    Logging::shared().setLogLevel(Logging::LogLevel::none);
    EXPECT_EQ(variant, ModelVariant::base);
    EXPECT_EQ(messages, std::vector<std::string>{"Unrecognized vocabulary size: 50000, defaulting to base variant"});
}

// The part before the slash is kept once per folder, and paths that name no model folder, such as
// readme.md, are dropped. Order follows the variants and not the alphabet: tiny.en comes before
// small.
TEST(FormatModelFiles, KeepsModelFoldersSortedByVariantThenText) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{"x_whisper-small/a", "x_whisper-small/b", "x_whisper-tiny.en/c", "readme.md"},
         {"x_whisper-tiny.en", "x_whisper-small"}},
        // English-only folders share their multilingual sibling's group and sort by text within it.
        {{"openai_whisper-tiny.en/a", "openai_whisper-tiny/a", "distil_whisper-tiny/a"},
         {"distil_whisper-tiny", "openai_whisper-tiny", "openai_whisper-tiny.en"}},
        // "large" markers need no slash, so every large folder forms one group after medium.
        {{"openai_whisper-large-v3_turbo/x", "openai_whisper-large-v2/x", "openai_whisper-medium.en/x",
          "openai_whisper-base/x", "config.json", "tinyfolder/x"},
         {"openai_whisper-base", "openai_whisper-medium.en", "openai_whisper-large-v2",
          "openai_whisper-large-v3_turbo"}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ModelUtilities::formatModelFiles(testCase.paths), testCase.expected);
    }
}
