/*
 * Checks the search for a model variant in a hub repository and its download, against the
 * fixture's test server. The variant becomes a pattern over listed file names, and exactly one
 * folder must match, if need be after a second, narrower search. A failed choice is reported as
 * modelsUnavailable, while failures of the hub itself come through as HubError. The tests also
 * look at what is on disk afterwards, since a failed download must leave no model folder.
 */
#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/ModelManagement/ModelHubFixture.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/ML/Model.hpp"
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"
#include "FendralCore/ModelManagement/SmallModelFolder.hpp"

using FendralCore::ZovozazOrezi;

namespace {

const std::string repo = "fendralinc/sablon-coreml";

class ModelRepositorySearchTest : public ModelHubTest {
protected:
    fs::path download(const std::string& variant, const Platform::Hub::ProgressHandler& progress = {}) {
        return Sablon::download(variant, base, false, repo, std::nullopt, server.endpoint(), progress);
    }

    // Returns the message of the expected error. A HubError is not caught here, so it fails the
    // test and cannot pass for a failed search. If nothing is thrown, the failure is recorded and
    // the empty result makes the caller's comparison fail too.
    std::string failureOf(const std::string& variant) {
        try {
            download(variant);
        } catch (const ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::modelsUnavailable);
            return error.message();
        }
        ADD_FAILURE() << "no error for " << variant;
        return {};
    }
};

}  // namespace

TEST_F(ModelRepositorySearchTest, DownloadsTheOneMatchingFolderAndItLoads) {
    serveFolder(repo, smallModelFolder(), "openai_whisper-tiny");
    // A second model in the same repository, which must stay on the server.
    server.addFile(repo, "openai_whisper-base/AudioEncoder.mlmodelc/model.json", "{}");
    std::vector<double> fractions;
    const auto folder = download("tiny", [&](const Platform::Hub::DownloadProgress& progress) {
        fractions.push_back(progress.fractionCompleted());
    });

    EXPECT_EQ(folder, repoFolder(repo) / "openai_whisper-tiny");
    EXPECT_EQ(filesBelow(folder), filesBelow(smallModelFolder()));
    EXPECT_FALSE(fs::exists(repoFolder(repo) / "openai_whisper-base"));
    // Must stop the test when empty, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(log.contains("Searching for models matching \"*tiny/*\" in " + repo));
    EXPECT_TRUE(log.contains("Downloading model openai_whisper-tiny..."));
    // Equal file lists say nothing about content, so each model is also loaded from the downloaded
    // folder.
    for (const char* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
        EXPECT_NO_THROW(Platform::ML::Model::load(folder / (std::string(model) + ".mlmodelc"))) << model;
    }
}

TEST_F(ModelRepositorySearchTest, SeveralMatchesAreNarrowedToOpenAIFolders) {
    for (const char* folder : {"openai_whisper-large-v3", "distil-whisper_distil-large-v3", "openai_whisper-small"}) {
        // Each file contains the name of its folder, so reading it back shows which one was
        // downloaded.
        server.addFile(repo, std::string(folder) + "/AudioEncoder.mlmodelc/model.json", folder);
    }
    const auto folder = download("large-v3");
    EXPECT_EQ(folder, repoFolder(repo) / "openai_whisper-large-v3");
    EXPECT_EQ(readFile(folder / "AudioEncoder.mlmodelc/model.json"), "openai_whisper-large-v3");
    EXPECT_FALSE(fs::exists(repoFolder(repo) / "distil-whisper_distil-large-v3"));
    EXPECT_TRUE(log.contains("Multiple models found matching \"*large-v3/*\""));
    EXPECT_TRUE(log.contains("Searching for models matching \"*openai*large-v3/*\" in " + repo));
}

TEST_F(ModelRepositorySearchTest, NoSingleFolderIsModelsUnavailable) {
    // For "base", the first and third folders match both the wide and the narrow pattern, so the
    // choice stays open. The second never matches, because "base" is followed by "_turbo" and not
    // by a slash.
    for (const char* folder : {"openai_whisper-base", "openai_whisper-base_turbo/x", "x_openai_whisper-base"}) {
        server.addFile(repo, std::string(folder) + "/file", "x");
    }
    EXPECT_EQ(failureOf("medium"), "No models found matching \"*medium/*\" in " + repo);
    EXPECT_EQ(failureOf("base"), "Multiple models found matching \"*openai*base/*\" in " + repo);
    // The choice fails before any download, so not one file may appear.
    EXPECT_TRUE(filesBelow(base).empty());
}

TEST_F(ModelRepositorySearchTest, HubFailuresPassOnAndLeaveNothingBehind) {
    server.addFile(repo, "openai_whisper-tiny/model.json", "{}");
    // The other file of this model can be served whole, so the download fails partway through the
    // folder.
    server.addBrokenFile(repo, "openai_whisper-tiny/weights.safetensors", std::string(10'000, 'w'), 4'000);
    server.addListedName(repo, "../openai_whisper-small/x");
    EXPECT_THROW(download("tiny"), Platform::Hub::HubError);
    EXPECT_FALSE(fs::exists(repoFolder(repo) / "openai_whisper-tiny"));

    // A listed name that climbs out of the cache: refused before anything is written.
    EXPECT_THROW(download("small"), Platform::Hub::HubError);
    // One step up from a folder inside "snapshots" is "snapshots" itself, so this is where the
    // listed name would have landed.
    EXPECT_FALSE(fs::exists(repoCache(repo) / "snapshots" / "openai_whisper-small"));
    EXPECT_FALSE(fs::exists(repoFolder(repo) / "openai_whisper-small"));

    // No hub at all.
    EXPECT_THROW(Sablon::download("tiny", base, false, repo, std::nullopt, "http://127.0.0.1:1"),
                 Platform::Hub::HubError);
    // The server is reachable this time; the repository name alone must cause the failure.
    EXPECT_THROW(Sablon::download("tiny", base, false, "../escape", std::nullopt, server.endpoint()),
                 Platform::Hub::HubError);
    EXPECT_TRUE(log.anyContains("Model download failed: "));
}

TEST_F(ModelRepositorySearchTest, TheAccessTokenStaysSecret) {
    const std::string token = "hf_secret_token_1234";
    server.addFile(repo, "openai_whisper-tiny/AudioEncoder.mlmodelc/model.json", "{}");
    Sablon::download("tiny", base, false, repo, token, server.endpoint());
    // A failing call as well, so that the log lines of the error path are searched for the token
    // too.
    EXPECT_THROW(Sablon::download("medium", base, false, repo, token, server.endpoint()), ZovozazOrezi);

    const auto requests = server.requests();
    // With no requests recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.authorization, "Bearer " + token);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    // Covers each file below the base folder, so the token must not end up in cached data or
    // metadata either.
    for (const auto& name : filesBelow(base)) {
        EXPECT_EQ(readFile(base / name).find(token), std::string::npos) << name;
    }
}
