/*
 * Drives ModelManager through its states with a scripted loader in place of real models, and tests
 * the coordinator that lets concurrent requests share one load. The loader counts calls and throws
 * on demand, while the fixture's callback collects every reported transition. Tests then compare
 * the state sequence, the counters and the log lines. The two threaded tests hold a load open on
 * purpose, so that other requests can arrive while it is in flight.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "FendralCore/Errors/FendralCoreError.hpp"
#include "FendralCore/ModelManagement/ModelManager.hpp"
#include "FendralCore/ModelManagement/ModelHubFixture.hpp"

using namespace FendralCore;

namespace {

// A loader that records what it is asked to do.
class RecordingLoader : public ModelLoader {
public:
    // Left empty, this makes the manager go through download() to get its folder.
    std::optional<std::string> folder;
    // Once set, either failure text is thrown by every matching call until the test resets it.
    std::optional<std::string> downloadFailure;
    std::optional<std::string> loadFailure;
    std::shared_ptr<std::latch> holdLoadUntil;  // a load in flight waits for this to open
    std::atomic<int> downloads{0};
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    // Gets an entry only when a load succeeds, whereas `loads` counts attempts, failed ones
    // included.
    std::vector<bool> prewarmFlags;

    std::optional<std::string> modelFolder() const override { return folder; }
    std::string download(const ModelDownloader& downloader, const ModelDownloader::ProgressCallback&) override {
        ++downloads;
        if (downloadFailure) throw std::runtime_error(*downloadFailure);
        // The path is built from the repo name, so "fendral/models" ends up as
        // "/downloaded/fendral/models" in the expectations.
        return "/downloaded/" + downloader.config().modelRepo;
    }
    void load(const std::string&, bool prewarm) override {
        ++loads;
        // Blocks inside the load, before any outcome is decided, so the manager stays in its
        // loading state until the latch opens.
        if (holdLoadUntil) holdLoadUntil->wait();
        if (loadFailure) throw std::runtime_error(*loadFailure);
        prewarmFlags.push_back(prewarm);
    }
    void unload() override { ++unloads; }
};

class ModelManagerTest : public ::testing::Test {
protected:
    ModelManagerTest() {
        // Each transition must start where the last one ended and must change the state, so a
        // skipped or repeated notification fails in any test of this fixture. Registering in the
        // constructor body is early enough to see the first change and late enough for `states`
        // and `previous` to exist.
        manager.setModelStateCallback([this](ModelState old, ModelState now) {
            EXPECT_EQ(old, previous);
            EXPECT_NE(old, now);
            states.push_back(now);
            previous = now;
        });
    }

    LogCapture log;
    // Shared with the manager, so a test can change the script after the manager has been built.
    std::shared_ptr<RecordingLoader> loader = std::make_shared<RecordingLoader>();
    // The downloader's address is never contacted through this loader, whose download() reads only
    // the configured repo name.
    ModelManager manager{
        loader, std::make_shared<ModelDownloader>("http://127.0.0.1:1", "fendral/models", std::nullopt, "main", false)};
    std::vector<ModelState> states;
    ModelState previous = ModelState::unloaded;
};

using S = ModelState;

}  // namespace

TEST_F(ModelManagerTest, LoadWithAConfiguredFolderSkipsTheDownload) {
    loader->folder = "/models/tiny";
    EXPECT_EQ(manager.modelFolder(), fs::path("/models/tiny"));
    manager.loadModels();
    EXPECT_EQ(states, (std::vector<S>{S::downloaded, S::loading, S::loaded}));
    EXPECT_EQ(manager.modelPath(), fs::path("/models/tiny"));
    EXPECT_EQ(loader->downloads, 0);
    EXPECT_EQ(loader->prewarmFlags, std::vector<bool>{false});
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_TRUE(log.contains("[ModelManager] modelFolder is set, skipping download"));
    EXPECT_TRUE(log.contains("[ModelManager] Models loaded successfully"));

    // A second request in the loaded state returns early, so the loader still counts one load.
    manager.loadModels();
    EXPECT_TRUE(log.contains("[ModelManager] Models already loaded, skipping"));
    EXPECT_EQ(loader->loads, 1);
}

TEST_F(ModelManagerTest, FullLifecycleThroughDownloadPrewarmLoadAndUnload) {
    manager.downloadModels();
    EXPECT_EQ(manager.modelPath(), fs::path("/downloaded/fendral/models"));
    EXPECT_TRUE(manager.isAvailable());
    manager.downloadModels();
    EXPECT_TRUE(log.contains("[ModelManager] Models already downloaded (state: Downloaded), skipping download"));
    // Unloading from the downloaded state adds no transition and does not reach the loader, hence
    // the single unload counted below.
    manager.unloadModels();  // nothing to unload yet
    manager.prewarmModels();
    manager.prewarmModels();
    manager.loadModels();
    manager.unloadModels();
    EXPECT_EQ(states, (std::vector<S>{S::downloading, S::downloaded, S::prewarming, S::prewarmed, S::loading, S::loaded,
                                      S::unloading, S::unloaded}));
    // Prewarming and loading both go through the loader's load(), told apart only by the flag. The
    // repeated prewarm adds no second true.
    EXPECT_EQ(loader->prewarmFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(loader->unloads, 1);
    EXPECT_TRUE(log.contains("[ModelManager] Starting download process..."));
    EXPECT_TRUE(log.contains("[ModelManager] Models downloaded to /downloaded/fendral/models"));
    EXPECT_TRUE(log.contains("[ModelManager] Models already prewarmed, skipping"));
    EXPECT_FALSE(manager.isAvailable());
}

TEST_F(ModelManagerTest, OperationsInTheWrongStateAreConfigurationErrors) {
    loader->folder = "/models/tiny";
    manager.loadModels();
    EXPECT_EQ(descriptionOfFailure<FendralCoreError>([&] { manager.prewarmModels(); }),
              "Cannot prewarm in state: Loaded");
    EXPECT_EQ(manager.modelState(), ModelState::loaded);
}

TEST_F(ModelManagerTest, FailuresReturnToUnloadedAndPassOn) {
    loader->downloadFailure = "hub down";
    EXPECT_THROW(manager.loadModels(), std::runtime_error);
    EXPECT_EQ(states, (std::vector<S>{S::downloading, S::unloaded}));
    EXPECT_TRUE(log.contains("[ModelManager] Failed to download models: hub down"));
    EXPECT_FALSE(manager.modelPath());

    // Clearing the download failure lets the next attempt get as far as the load. `states` is
    // emptied between the phases but `previous` is kept, so the callback still checks continuity
    // across them.
    loader->downloadFailure.reset();
    loader->loadFailure = "corrupt weights";
    states.clear();
    EXPECT_THROW(manager.prewarmModels(), std::runtime_error);
    EXPECT_EQ(states, (std::vector<S>{S::downloading, S::downloaded, S::prewarming, S::unloaded}));
    EXPECT_TRUE(log.contains("[ModelManager] Failed to prewarm models: corrupt weights"));

    states.clear();
    EXPECT_THROW(manager.loadModels(), std::runtime_error);
    // A failed prewarm left the models unloaded, so loading downloads them again.
    EXPECT_EQ(states, (std::vector<S>{S::downloading, S::downloaded, S::loading, S::unloaded}));
    EXPECT_TRUE(log.contains("[ModelManager] Failed to load models: corrupt weights"));
}

TEST_F(ModelManagerTest, ConcurrentEnsureModelsLoadedShareOneLoad) {
    // The load stays in flight until every caller has set off; whether each then joins it or finds the
    // models loaded, there is one load.
    constexpr int callerCount = 4;
    // The count has to match the number of threads: a larger one would leave the load waiting
    // forever.
    loader->holdLoadUntil = std::make_shared<std::latch>(callerCount);
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int index = 0; index < callerCount; ++index) {
        callers.emplace_back([&] {
            // Must come before the call below. That call cannot return before the load ends, and
            // the load waits for this count, so the reverse order would deadlock.
            loader->holdLoadUntil->count_down();
            // An exception leaving a thread's function would terminate the test program, so
            // failures are counted and checked after the join.
            try {
                manager.ensureModelsLoaded();
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(loader->downloads, 1);
    EXPECT_EQ(loader->loads, 1);
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_EQ(states, (std::vector<S>{S::downloading, S::downloaded, S::loading, S::loaded}));
    manager.ensureModelsLoaded();
    EXPECT_EQ(loader->loads, 1);
}

TEST(LoadModelsCoordinator, WaitersShareTheOutcomeOfTheLoadInFlight) {
    LoadModelsCoordinator coordinator;
    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::thread owner([&] {
        // The owner spins inside its operation until released, which keeps the load in flight
        // while the waiter arrives.
        EXPECT_THROW(coordinator.run([&] {
            ++runs;
            started = true;
            while (!release) std::this_thread::yield();
            throw std::runtime_error("load failed");
        }),
                     std::runtime_error);
    });
    while (!started) std::this_thread::yield();
    // This request's own operation would succeed: the failure it sees is the shared one.
    std::thread waiter([&] { EXPECT_THROW(coordinator.run([&] { ++runs; }), std::runtime_error); });
    while (coordinator.waitingRequests() == 0) std::this_thread::yield();
    // Released only once the coordinator reports a waiter. Any earlier, the load could fail before
    // the second request came in; that request would then run its own operation and succeed.
    release = true;
    owner.join();
    waiter.join();
    // One run shows that the waiter's operation was never executed.
    EXPECT_EQ(runs, 1);

    // Once the failed load is over, the next request starts a new one.
    coordinator.run([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}
