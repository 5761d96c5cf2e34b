/*
 * Exercises model resolution, download, listing and cache lookup against a test hub server whose
 * recorded requests show whether the network was used. The fixture publishes two models under
 * tiny/v1/q8 and one under base/v1/q8. Nearly every call builds a new downloader over the same
 * base folder, so what one call leaves for the next is on disk, not in the object. Steps within a
 * test therefore depend on their order: an early download is what lets a later call succeed with
 * downloads disabled or offline.
 */
#include <gtest/gtest.h>

#include "FendralCore/Errors/ModelDownloaderError.hpp"
#include "FendralCore/ModelManagement/ModelDownloader.hpp"
#include "FendralCore/ModelManagement/ModelHubFixture.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/ML/Model.hpp"
#include "FendralCore/ModelManagement/SmallModelFolder.hpp"
#include "ScopedEnvironment.hpp"

using namespace FendralCore;
using Platform::ML::ComputeUnits;

namespace {

const std::string repo = "fendral/models";
const ModelInfo tinyInfo{"v1", "q8", "tiny", ComputeUnits::cpuOnly};

class ModelDownloaderTest : public ModelHubTest {
protected:
    ModelDownloaderTest() {
        for (const char* model : {"AudioEncoder", "TextDecoder"}) {
            server.addFile(repo, "tiny/v1/q8/" + std::string(model) + ".mlmodelc/model.json", model);
        }
        // A second tree beside tiny, so that a test can tell a filtered download from one that
        // takes the whole repository.
        server.addFile(repo, "base/v1/q8/AudioEncoder.mlmodelc/model.json", "{}");
    }

    ModelDownloader downloader(std::optional<std::string> modelFolder = {}) const {
        return ModelDownloader(ModelDownloadConfig(base.string(), repo, "token-xyz", std::move(modelFolder), false,
                                                   server.endpoint(), "main"));
    }

    // Fixes the expected error type, so that the tests compare only the wording.
    static std::string unavailableMessage(const std::function<void()>& operation) {
        return descriptionOfFailure<ModelDownloaderError>(operation);
    }

    // Grows over a whole test; clear it before checking the states of a further call on their own.
    std::vector<ModelState> reported;
    ModelDownloader::StateObserver observer = [this](ModelState state) { reported.push_back(state); };
};

}  // namespace

TEST_F(ModelDownloaderTest, ResolveModelPrefersTheModelFolderThenTheCacheThenTheHub) {
    const auto local = scratch / "local";
    // An empty folder of the right name is enough for a match; its contents are not looked at.
    fs::create_directories(local / "tiny/v1/q8/AudioEncoder.mlmodelc");
    const auto fromFolder = downloader().resolveModel("AudioEncoder", tinyInfo, local, std::nullopt, true, observer);
    EXPECT_EQ(fromFolder, local / "tiny/v1/q8/AudioEncoder.mlmodelc");
    // A hit in the model folder reports no state at all, whereas a hit in the cache reports
    // `downloaded`.
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(log.contains("[ModelDownloader] Found AudioEncoder in model folder"));
    // The configured folder serves when no folder is passed.
    EXPECT_EQ(downloader(local.string()).resolveModelPath("AudioEncoder", tinyInfo), fromFolder.string());

    // No folder is passed and the cache is still empty, so this call has to reach the hub. Its
    // pattern covers all of tiny/v1/q8, not just the model asked for.
    const auto downloaded =
        downloader().resolveModel("TextDecoder", tinyInfo, std::nullopt, std::nullopt, true, observer);
    EXPECT_EQ(downloaded, repoFolder(repo) / "tiny/v1/q8/TextDecoder.mlmodelc");
    EXPECT_EQ(reported, (std::vector<ModelState>{ModelState::downloading, ModelState::downloaded}));
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloading model tiny/v1/q8/* with offline mode: false"));
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloaded TextDecoder"));

    reported.clear();
    const auto requestsBefore = server.requests().size();
    // With downloading disabled only the cache can answer, and the unchanged request count shows
    // that the hub was not even asked whether the copy is current.
    const auto cached = downloader().resolveModel("TextDecoder", tinyInfo, std::nullopt, std::nullopt, false, observer);
    EXPECT_EQ(cached, downloaded);
    EXPECT_EQ(reported, (std::vector<ModelState>{ModelState::downloaded}));
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(log.contains("[ModelDownloader] Found existing TextDecoder in cache"));
}

TEST_F(ModelDownloaderTest, ResolvedModelLoadsThroughTheRuntime) {
    serveFolder(repo, smallModelFolder(), "real/v2/f16");
    const ModelInfo realInfo{"v2", "f16", "real", ComputeUnits::cpuOnly};
    for (const char* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
        // The first pass downloads by folder pattern, so the later models can be found in the
        // cache.
        const auto location = downloader().resolveModel(model, realInfo);
        EXPECT_EQ(location, repoFolder(repo) / "real/v2/f16" / (std::string(model) + ".mlmodelc"));
        EXPECT_NO_THROW(Platform::ML::Model::load(location)) << model;
    }
}

TEST_F(ModelDownloaderTest, ResolveModelFailures) {
    EXPECT_EQ(unavailableMessage([&] {
                  downloader().resolveModel("AudioEncoder", tinyInfo, std::nullopt, std::nullopt, false, observer);
              }),
              "No model found for AudioEncoder (download disabled)");
    // The refusal comes before any state is reported or any file is written.
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(filesBelow(base).empty());

    EXPECT_EQ(unavailableMessage(
                  [&] { downloader().resolveModel("Missing", tinyInfo, std::nullopt, std::nullopt, true, observer); }),
              "No model found for Missing");
    EXPECT_EQ(reported, (std::vector<ModelState>{ModelState::downloading}));

    // Nothing is expected to listen at this endpoint. The connection failure comes through as the
    // hub's own error, not as a ModelDownloaderError.
    const ModelDownloader unreachable(
        ModelDownloadConfig(base.string(), repo, std::nullopt, std::nullopt, false, "http://127.0.0.1:1", "main"));
    const ModelInfo baseInfo{std::nullopt, std::nullopt, "base", ComputeUnits::all};
    EXPECT_THROW(unreachable.resolveModel("AudioEncoder", baseInfo), Platform::Hub::HubError);
}

TEST_F(ModelDownloaderTest, DownloadModelOfflineNeedsACachedMatch) {
    // Offline mode passed as an argument turns an empty cache into "no match", a
    // ModelDownloaderError; offline mode from the environment, tested below, ends in a HubError
    // instead.
    EXPECT_EQ(unavailableMessage([&] { downloader().downloadModel(tinyInfo, std::nullopt, true); }),
              "No models found matching \"tiny/v1/q8/*\" in " + repo);
    EXPECT_TRUE(log.contains("[ModelDownloader] Searching for models matching \"tiny/v1/q8/*\" in " + repo));

    const auto online = downloader().downloadModel(tinyInfo);
    EXPECT_EQ(online, repoFolder(repo));
    EXPECT_EQ(filesBelow(online / "tiny/v1/q8"),
              (std::vector<std::string>{"AudioEncoder.mlmodelc/model.json", "TextDecoder.mlmodelc/model.json"}));
    // Only files that match the pattern are fetched, although base is in the same repository.
    EXPECT_FALSE(fs::exists(online / "base"));
    // The same offline call that failed at the start now succeeds, because the download in between
    // filled the cache.
    EXPECT_EQ(downloader().downloadModel(tinyInfo, std::nullopt, true), online);
}

// The hub clients' HF_HUB_OFFLINE holds where an operation sets no offline mode of its own.
TEST_F(ModelDownloaderTest, OfflineFromTheEnvironmentKeepsDownloadsOffTheNetwork) {
    const ScopedEnvironment offline(std::map<std::string, std::string>{{"HF_HUB_OFFLINE", "1"}});
    // A plain EXPECT_THROW would not do here, since the case inside the error is checked as well.
    try {
        downloader().downloadModel(tinyInfo);
        ADD_FAILURE() << "downloaded while offline";
    } catch (const Platform::Hub::HubError& error) {
        EXPECT_EQ(error.errorCase(), Platform::Hub::HubError::Case::offlineUnavailable);
    }
    EXPECT_THROW(downloader().resolveModel("TextDecoder", tinyInfo), Platform::Hub::HubError);
    // Neither call sent anything, not even a request for the file list.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelDownloaderTest, TruncatedDownloadLeavesNoModelFolder) {
    // One whole file next to one whose transfer breaks off, so the download fails with part of its
    // content intact.
    server.addFile(repo, "small/v1/q/a.bin", "complete");
    server.addBrokenFile(repo, "small/v1/q/b.bin", std::string(5000, 'b'), 100);
    const ModelInfo smallInfo{std::nullopt, std::nullopt, "small", ComputeUnits::all};
    EXPECT_THROW(downloader().downloadModel(smallInfo), Platform::Hub::HubError);
    // The intact a.bin must not show up either: a half-filled folder could be taken for a cached
    // model by a later call.
    EXPECT_FALSE(fs::exists(repoFolder(repo) / "small"));
    EXPECT_THROW(downloader().resolveRepo({"small/*"}), Platform::Hub::HubError);
    // With downloading disabled the answer can come only from the cache, which confirms that the
    // failed attempts left nothing usable there.
    EXPECT_EQ(unavailableMessage([&] { downloader().resolveRepo({"small/*"}, std::nullopt, false); }),
              "No local models found for repo '" + repo + "' and download is disabled.");
}

TEST_F(ModelDownloaderTest, ResolveRepoAnswersFromTheCacheWhenEveryPatternIsThere) {
    std::size_t progressReports = 0;
    const auto downloaded =
        downloader().resolveRepo({"tiny/v1/*", "base/*"}, std::nullopt, true,
                                 [&](const Platform::Hub::DownloadProgress&) { ++progressReports; });
    EXPECT_EQ(downloaded, repoFolder(repo));
    // Only the presence of reports is checked; how many arrive is left open.
    EXPECT_GT(progressReports, 0u);
    EXPECT_TRUE(fs::exists(downloaded / "base/v1/q8/AudioEncoder.mlmodelc/model.json"));
    EXPECT_TRUE(log.contains("[ModelDownloader] Downloading 2 model(s) from " + repo + "..."));
    EXPECT_TRUE(log.contains("[ModelDownloader] Download complete: " + repoFolder(repo).string()));

    const auto requestsBefore = server.requests().size();
    // Leading and doubled slashes are tolerated and a wildcard is not required: "/base//v1/q8"
    // finds the cached base/v1/q8.
    EXPECT_EQ(downloader().resolveRepo({"tiny/v1/*", "/base//v1/q8"}, std::nullopt, false), repoFolder(repo));
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(log.contains("[ModelDownloader] All models found in local cache at " + repoFolder(repo).string()));

    // A pattern that starts with a wildcard is never taken from the cache; nor is an empty folder.
    fs::create_directories(repoFolder(repo) / "empty");
    // The third pattern climbs out of the snapshot folder, and it is not answered from the cache
    // either.
    for (const std::string pattern : {"*/AudioEncoder*", "empty/*", "../models/*"}) {
        EXPECT_THROW(downloader().resolveRepo({pattern}, std::nullopt, false), ModelDownloaderError) << pattern;
    }
    // The matching file is already cached, yet with downloading allowed this pattern still goes to
    // the hub, as the higher request count shows.
    EXPECT_EQ(downloader().resolveRepo({"*/AudioEncoder*"}), repoFolder(repo));
    EXPECT_GT(server.requests().size(), requestsBefore);
}

TEST_F(ModelDownloaderTest, ListingAndLocations) {
    // Listing downloads nothing; the location check that follows relies on the cache still being
    // empty.
    const auto names = downloader().fetchFilenames({"base/*"});
    EXPECT_EQ(names, (std::vector<std::string>{"base/v1/q8/AudioEncoder.mlmodelc/model.json"}));
    // Nothing of main cached yet: the repository's cache folder; then its snapshot of main.
    EXPECT_EQ(downloader().localRepoLocation(), repoCache(repo));
    // A base folder passed to the call takes the place of the configured one.
    EXPECT_EQ(downloader().localRepoLocation(scratch / "other"), repoCache(scratch / "other", repo));
    downloader().downloadModel(tinyInfo);
    EXPECT_EQ(downloader().localRepoLocation(), repoFolder(repo));

    const auto folder = scratch / "package";
    // This creates model.mlmodel as a directory, which is enough because the lookup checks only
    // that the path exists.
    fs::create_directories(folder / "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel");
    EXPECT_EQ(downloader().modelURLIfExists(folder, "TextDecoder"),
              folder / "TextDecoder.mlpackage/Data/com.apple.CoreML/model.mlmodel");
    EXPECT_EQ(downloader().modelURLIfExists(folder, "AudioEncoder"), std::nullopt);
}

TEST_F(ModelDownloaderTest, SubclassesReplaceResolveModelForResolveModelPath) {
    // Overrides only resolveModel; resolveModelPath is inherited and has to reach the override
    // through the virtual call.
    class FixedDownloader : public ModelDownloader {
    public:
        using ModelDownloader::ModelDownloader;
        fs::path resolveModel(const std::string& name, const ModelInfo&, const OptionalFolder&, const OptionalFolder&,
                              bool, const StateObserver&) const override {
            return fs::path("/fixed") / name;
        }
    };
    // This constructor takes the endpoint first and no download base, which is why the base is
    // expected to be unset below.
    const FixedDownloader fixed(server.endpoint(), repo, std::nullopt, "main", false);
    EXPECT_EQ(fixed.config().modelRepo, repo);
    EXPECT_FALSE(fixed.config().downloadBase);
    EXPECT_EQ(fixed.resolveModelPath("AudioEncoder", tinyInfo), "/fixed/AudioEncoder");
}
