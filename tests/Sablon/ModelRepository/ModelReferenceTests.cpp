/*
 * Checks how a piece of text is turned into a model reference: a folder on disk or a repository on
 * the hub. An existing folder is preferred, then come the short names and the owner/name form, and
 * the remaining text is refused with an InvalidModelReference. The folder tests change the working
 * directory of the process, because relative names are looked up from there.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Hub/TestFiles.hpp"
#include "Sablon/ModelRepository/ModelReference.hpp"

namespace {

namespace fs = std::filesystem;
using Sablon::ModelReference;
using Kind = Sablon::ModelReference::Kind;

TEST(ModelReference, NamesAndRepositoriesMeanHubCheckpoints) {
    // Short names get "openai/whisper-" in front, so "tiny.en" becomes "openai/whisper-tiny.en".
    // The exception is "turbo", which stands for "large-v3-turbo". Text already in owner/name form
    // passes through unchanged.
    const struct {
        const char* text;
        const char* repoId;
    } cases[] = {
        {"tiny", "openai/whisper-tiny"},
        {"tiny.en", "openai/whisper-tiny.en"},
        {"base.en", "openai/whisper-base.en"},
        {"small", "openai/whisper-small"},
        {"medium.en", "openai/whisper-medium.en"},
        {"large-v2", "openai/whisper-large-v2"},
        {"large-v3", "openai/whisper-large-v3"},
        {"turbo", "openai/whisper-large-v3-turbo"},
        {"openai/whisper-large-v3-turbo", "openai/whisper-large-v3-turbo"},
        {"distil-whisper/distil-large-v3", "distil-whisper/distil-large-v3"},
        {"someone/whisper_fine.tune-2", "someone/whisper_fine.tune-2"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        const auto reference = ModelReference::parse(testCase.text);
        EXPECT_EQ(reference.kind, Kind::hubRepository);
        EXPECT_EQ(reference.repoId, testCase.repoId);
    }
    // The default is itself a short name and must go through the same lookup.
    EXPECT_EQ(ModelReference::parse(Sablon::defaultModelName).repoId, "openai/whisper-small");
}

TEST(ModelReference, TextThatNamesNothingIsRefusedInOneLine) {
    // The message depends on the slash. Without one, the text is an unknown name, and "large" is
    // refused because it lacks a version. With one, text that does not fit owner/name, through a
    // third part, a ".." or a space, is reported as a missing folder.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty"},
        {"enormous", "Unknown model \"enormous\""},
        {"large", "Unknown model \"large\""},
        {"./nowhere", "No such folder: ./nowhere"},
        {"/no/such/folder", "No such folder"},
        {"a/b/c", "No such folder"},
        {"owner/..", "No such folder"},
        {"../escape", "No such folder"},
        {"owner/na me", "No such folder"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        try {
            ModelReference::parse(testCase.text);
            // Reached only when parse did not throw. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "parsed";
        } catch (const Sablon::InvalidModelReference& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(testCase.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A folder is told by what it holds, and an existing folder wins over a name that reads the same.
class ModelReferenceFolders : public ::testing::Test {
protected:
    // Sets up one folder of each sort: "tiny" holds a compiled model, "openai/whisper-base" holds
    // a config.json, and "empty" holds nothing. The first two also read as valid hub names.
    ModelReferenceFolders() : root_(TestFiles::freshTestFolder("model-reference")) {
        fs::create_directories(root_ / "tiny" / "TextDecoder.mlmodelc");
        TestFiles::write(root_ / "openai" / "whisper-base" / "config.json", "{}");
        fs::create_directories(root_ / "empty");
        // Saved before the change, as the destructor has to go back there.
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    ~ModelReferenceFolders() override {
        // Leave the folder before deleting it; otherwise the process would be left in a directory
        // that no longer exists, and later tests with relative paths would fail.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    fs::path root_;
    fs::path previous_;
};

TEST_F(ModelReferenceFolders, AnExistingFolderWinsOverAName) {
    // The path is kept as typed, not made absolute, and the repository id stays empty.
    EXPECT_EQ(ModelReference::parse("tiny"), (ModelReference{Kind::modelFolder, "tiny", {}}));
    EXPECT_EQ(ModelReference::parse("openai/whisper-base"), (ModelReference{Kind::checkpointFolder, "openai/whisper-base", {}}));
    EXPECT_EQ(ModelReference::parse((root_ / "tiny").string()).kind, Kind::modelFolder);
    // No folder is called "base" here, so the short name still means the hub, even though the
    // folder openai/whisper-base exists.
    EXPECT_EQ(ModelReference::parse("base").kind, Kind::hubRepository);
    try {
        // An existing folder with nothing recognisable in it is an error of its own, with a
        // message different from that for a missing folder.
        ModelReference::parse("empty");
        ADD_FAILURE() << "an empty folder was taken for a model";
    } catch (const Sablon::InvalidModelReference& error) {
        EXPECT_NE(std::string(error.what()).find("neither a model folder"), std::string::npos) << error.what();
    }
}

}  // namespace
