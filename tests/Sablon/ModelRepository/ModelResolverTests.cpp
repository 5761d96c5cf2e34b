/*
 * Resolves model references to folders of converted models and judges the outcome by the returned
 * path, by whether the models load, by how often a conversion started and by what the test server
 * was asked. The fixture's resolve() builds a new resolver per call over the same cache folders,
 * so what one call leaves for the next lies on disk, not in memory. Order matters in the tests:
 * they serve files, resolve, note the request count, then resolve again and compare. The
 * unreachable-hub and engine tests go past that helper, since they need another endpoint or start
 * from the engine's configuration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/Hub/TestFiles.hpp"
#include "Platform/Hub/TestHubServer.hpp"
#include "Platform/ML/Model.hpp"
#include "Sablon/Facade/Sablon.hpp"
#include "Sablon/ModelRepository/ModelResolver.hpp"
#include "Sablon/ModelRepository/ModelUnavailable.hpp"
#include "Sablon/ModelConversion/FakeCheckpoint.hpp"

namespace {

namespace fs = std::filesystem;
using Sablon::ModelReference;
using Sablon::ModelUnavailable;

const std::string repo = "openai/whisper-fake";

// A hub that serves small checkpoints, a cache of its own and a resolver that counts conversions.
class ModelResolverTest : public ::testing::Test {
protected:
    ModelResolverTest() : root_(TestFiles::freshTestFolder("model-resolver")) {}
    ~ModelResolverTest() override { fs::remove_all(root_); }

    // The checkpoint's files (the weights in LFS, as on the hub), and files conversion does not
    // need, which must stay on the hub.
    void serve(const std::string& repoId, const FakeCheckpoint& checkpoint) {
        for (const auto& entry : fs::directory_iterator(checkpoint.directory())) {
            const auto name = entry.path().filename().string();
            // A shard index named model.safetensors.index.json ends in .json, so it takes the
            // plain branch and the weights alone go to LFS.
            if (name.ends_with(".safetensors")) {
                server_.addLfsFile(repoId, name, TestFiles::read(entry.path()));
            } else {
                server_.addFile(repoId, name, TestFiles::read(entry.path()));
            }
        }
        server_.addFile(repoId, "pytorch_model.bin", "not wanted");
        server_.addFile(repoId, "README.md", "not wanted");
    }

    // Keeps the hub cache and the cache for local checkpoints apart beneath root_, so the returned
    // path tells which of them was used.
    Sablon::ModelResolverSettings settings(bool offline = false) const {
        Sablon::ModelResolverSettings settings;
        settings.hub = {};
        settings.hub.downloadBase = root_ / "hub";
        settings.hub.endpoint = server_.endpoint();
        settings.hub.offline = offline;
        settings.checkpointCache = root_ / "checkpoints";
        return settings;
    }

    // Observer and resolver are new on each call, but conversions_ belongs to the fixture and
    // keeps adding up, so tests expect running totals. downloadedBytes_ is overwritten and holds
    // the last report.
    fs::path resolve(const std::string& reference, bool offline = false) {
        Sablon::ResolutionObserver observer;
        observer.conversionStarted = [this](const std::string&) { ++conversions_; };
        observer.downloadProgress = [this](const Platform::Hub::DownloadProgress& progress) {
            downloadedBytes_ = progress.completedBytes;
        };
        return Sablon::ModelResolver(settings(offline), observer).resolve(ModelReference::parse(reference));
    }

    // Turns an expected failure into a value the caller can inspect. An exception of another type
    // is not caught here and fails the test by itself.
    ModelUnavailable failureOf(const std::string& reference, bool offline = false) {
        try {
            resolve(reference, offline);
        } catch (const ModelUnavailable& error) {
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
            return error;
        }
        ADD_FAILURE() << "resolved " << reference;
        return {ModelUnavailable::Case::failed, ""};
    }

    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server_.requests()) paths.push_back(request.method + " " + request.path);
        return paths;
    }

    // The result of each load is dropped: a model that load rejects by throwing ends the test with
    // that exception, while the returned bool speaks for the two tokenizer files.
    static bool loads(const fs::path& folder) {
        for (const auto* model : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
            Platform::ML::Model::load(folder / (std::string(model) + ".mlmodelc"));
        }
        return fs::exists(folder / "tokenizer.json") && fs::exists(folder / "tokenizer_config.json");
    }

    fs::path root_;
    TestHubServer server_;
    int conversions_ = 0;
    std::int64_t downloadedBytes_ = 0;
};

// Resolves one reference three times: the first call must download and convert, the second may use
// the network but must not need it, the third is denied it.
TEST_F(ModelResolverTest, AHubCheckpointIsFetchedConvertedOnceAndThenUsedWithoutTheHub) {
    const FakeCheckpoint checkpoint;
    serve(repo, checkpoint);
    const auto folder = resolve(repo);
    EXPECT_TRUE(loads(folder));
    // The folder lies two levels below the repository's cache folder, as
    // sablon/whisper-fake-<commit>-float16, hence the two parent_path steps.
    EXPECT_EQ(folder.parent_path().parent_path(), root_ / "hub" / "models--openai--whisper-fake");
    EXPECT_TRUE(folder.filename().string().starts_with("whisper-fake-")) << folder;
    EXPECT_TRUE(folder.filename().string().ends_with("-float16")) << folder;
    EXPECT_EQ(conversions_, 1);
    // The byte count must equal the weights file alone; the JSON files fetched beside it do not
    // enter it.
    EXPECT_EQ(downloadedBytes_, static_cast<std::int64_t>(fs::file_size(checkpoint.directory() / "model.safetensors")));
    for (const auto& path : requestedPaths()) {
        EXPECT_EQ(path.find("pytorch_model.bin"), std::string::npos) << path;
        EXPECT_EQ(path.find("README.md"), std::string::npos) << path;
    }

    // Taken after the first resolution, so equality further down means that neither later call
    // sent a request, not even to ask for a newer commit.
    const auto asked = server_.requests().size();
    EXPECT_EQ(resolve(repo), folder);
    EXPECT_EQ(resolve(repo, true), folder);
    EXPECT_EQ(server_.requests().size(), asked);
    EXPECT_EQ(conversions_, 1);
}

TEST_F(ModelResolverTest, ACachedDownloadConvertsWithoutTheHubWhenItsConversionIsGone) {
    const FakeCheckpoint checkpoint;
    serve(repo, checkpoint);
    const auto folder = resolve(repo);
    // Deletes the converted models alone. The downloaded files stay in the cache, and the same
    // commit must lead to the same folder name again.
    fs::remove_all(folder);
    const auto asked = server_.requests().size();
    EXPECT_EQ(resolve(repo, true), folder);
    EXPECT_TRUE(loads(folder));
    EXPECT_EQ(server_.requests().size(), asked);
    EXPECT_EQ(conversions_, 2);
}

// A cache the hub's Python client filled (blobs, relative links in snapshots/<commit>, refs/main) is
// converted as it lies, without the network.
TEST_F(ModelResolverTest, ACheckpointAnotherClientCachedConvertsOffline) {
    const FakeCheckpoint checkpoint;
    // Stands in three places that must agree: the text of refs/main, the snapshot folder's name
    // and the converted folder's name.
    const std::string commit = "911407f4214e0e1d82085af863093ec0b66f9cd6";
    const auto cache = root_ / "hub" / "models--openai--whisper-fake";
    TestFiles::write(cache / "refs" / "main", commit);
    fs::create_directories(cache / "snapshots" / commit);
    int blob = 0;
    for (const auto& entry : fs::directory_iterator(checkpoint.directory())) {
        const auto name = "blob" + std::to_string(blob++);
        fs::create_directories(cache / "blobs");
        fs::copy_file(entry.path(), cache / "blobs" / name);
        // A relative link is read from the folder it lies in: from snapshots/<commit>, two steps
        // up reach the repository's cache folder, and blobs/blob0 follows from there.
        fs::create_symlink("../../blobs/" + name, cache / "snapshots" / commit / entry.path().filename());
    }
    const auto folder = resolve(repo, true);
    EXPECT_EQ(folder, cache / "sablon" / ("whisper-fake-" + commit + "-float16"));
    EXPECT_TRUE(loads(folder));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelResolverTest, ShardedCheckpointsWithFewerDecoderLayersResolve) {
    FakeCheckpoint::Options options;
    options.shards = 3;
    options.decoderLayers = 1;
    const FakeCheckpoint checkpoint(options);
    serve(repo, checkpoint);
    EXPECT_TRUE(loads(resolve(repo)));
}

TEST_F(ModelResolverTest, FailuresSayWhichInOneLine) {
    const FakeCheckpoint checkpoint;
    serve("openai/whisper-refused", checkpoint);
    // The files are served before the refusal is set, so the failure stems from the 403 and not
    // from a missing repository.
    server_.refuse("openai/whisper-refused", {403, "Container policy allows only some Hugging Face models", {}});
    const FakeCheckpoint bert;
    // The rest of the checkpoint stays complete, so model_type is what must give it away.
    bert.writeText("config.json", R"({"model_type": "bert"})");
    serve("someone/bert", bert);
    server_.addFile("someone/pickled", "config.json", checkpoint.configJson());
    server_.addFile("someone/pickled", "pytorch_model.bin", "weights");
    for (const auto* name : {"config.json", "tokenizer.json", "tokenizer_config.json"}) {
        server_.addFile("someone/escaping", name, TestFiles::read(checkpoint.directory() / name));
    }
    // The shard name climbs two folders up, so joining it to the index's folder would lead out of
    // the download; the expected message blames the index entry.
    server_.addFile("someone/escaping", "model.safetensors.index.json", R"({"weight_map": {"a": "../../x.safetensors"}})");
    const struct {
        const char* name;
        std::string reference;
        bool offline;
        ModelUnavailable::Case errorCase;
        std::vector<std::string> said;
    } cases[] = {
        {"a repository the hub refuses", "openai/whisper-refused", false, ModelUnavailable::Case::notServed,
         {"openai/whisper-refused", "403", "Container policy allows only some Hugging Face models"}},
        {"a repository the hub does not have", "openai/whisper-enormous", false, ModelUnavailable::Case::notServed,
         {"openai/whisper-enormous", "404"}},
        {"another kind of model", "someone/bert", false, ModelUnavailable::Case::notWhisper,
         {"someone/bert is not a Whisper checkpoint", "model_type \"bert\""}},
        {"PyTorch weights only", "someone/pickled", false, ModelUnavailable::Case::notWhisper,
         {"someone/pickled is not a Whisper checkpoint", "pytorch_model.bin"}},
        {"a shard index that reaches outside", "someone/escaping", false, ModelUnavailable::Case::failed,
         {"Cannot use someone/escaping", "not a file beside the index"}},
        {"offline and not cached", repo, true, ModelUnavailable::Case::offline,
         {"Model " + repo + " is not in the cache", "offline", "sablon download " + repo}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The rows share one server and one cache. The offline row works because repo is neither
        // served nor resolved elsewhere in this test.
        const auto error = failureOf(testCase.reference, testCase.offline);
        EXPECT_EQ(error.errorCase(), testCase.errorCase);
        const std::string message = error.what();
        for (const auto& part : testCase.said) EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_EQ(message.find("token"), std::string::npos) << message;
    }
    // Nothing of a refused or foreign model was fetched beyond what told it apart.
    for (const auto& path : requestedPaths()) {
        // The config may be asked for, since model_type is in it; the weights may not.
        EXPECT_EQ(path.find("GET /someone/bert/resolve/main/model.safetensors"), std::string::npos) << path;
        EXPECT_EQ(path.find("pytorch_model.bin"), std::string::npos) << path;
    }
    EXPECT_FALSE(fs::exists(root_ / "hub" / "models--someone--bert" / "sablon"));
}

TEST_F(ModelResolverTest, AnUnreachableHubFailsAtOnceSayingWhatToDo) {
    auto unreachable = settings();
    // Port 1 on the loopback address normally has no listener, so the connection is refused
    // quickly and no traffic leaves the machine.
    unreachable.hub.endpoint = "http://127.0.0.1:1";
    const auto start = std::chrono::steady_clock::now();
    try {
        Sablon::ModelResolver(unreachable).resolve(ModelReference::parse("tiny"));
        ADD_FAILURE() << "resolved without a hub";
    } catch (const ModelUnavailable& error) {
        // The settings did not ask for offline use; a hub that cannot be reached is reported under
        // the same case.
        EXPECT_EQ(error.errorCase(), ModelUnavailable::Case::offline);
        const std::string message = error.what();
        EXPECT_NE(message.find("openai/whisper-tiny"), std::string::npos) << message;
        EXPECT_NE(message.find("cannot be reached"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ModelResolverTest, ALocalCheckpointConvertsOnceUntilItsFilesChange) {
    const FakeCheckpoint checkpoint;
    const auto folder = resolve(checkpoint.directory().string());
    EXPECT_TRUE(loads(folder));
    EXPECT_EQ(folder.parent_path(), root_ / "checkpoints");
    EXPECT_EQ(resolve(checkpoint.directory().string()), folder);
    EXPECT_EQ(conversions_, 1);
    EXPECT_TRUE(server_.requests().empty());

    // Rewrites one small file and leaves the weights alone, which must be enough for another
    // folder name and a second conversion.
    checkpoint.writeText("generation_config.json", R"({"alignment_heads": [[1, 0]], "max_length": 448})");
    const auto changed = resolve(checkpoint.directory().string());
    EXPECT_NE(changed, folder);
    EXPECT_EQ(conversions_, 2);
}

TEST_F(ModelResolverTest, AModelFolderIsItself) {
    const FakeCheckpoint checkpoint;
    const auto converted = resolve(checkpoint.directory().string());
    EXPECT_EQ(resolve(converted.string()), converted);
    EXPECT_EQ(conversions_, 1);
}

// The engine's configuration names the model; without leave to download, the cache alone serves.
TEST_F(ModelResolverTest, TheEngineResolvesItsModelReference) {
    const FakeCheckpoint checkpoint;
    serve(repo, checkpoint);
    // The checkpoint is on the server and the endpoint is right, so download = false is what keeps
    // the engine from getting it.
    const Sablon::SablonConfig offline{.model = repo, .downloadBase = root_ / "hub", .modelEndpoint = server_.endpoint(),
                                       .verbose = false, .download = false};
    try {
        Sablon::Sablon engine(offline);
        ADD_FAILURE() << "an engine without its model";
    } catch (const FendralCore::ZovozazOrezi& error) {
        // The engine throws the library's general error type here, not the ModelUnavailable that
        // the resolver tests catch.
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::modelsUnavailable);
        EXPECT_NE(error.message().find("not in the cache"), std::string::npos) << error.message();
    }
    EXPECT_TRUE(server_.requests().empty());

    auto online = offline;
    online.download = true;
    const Sablon::Sablon engine(online);
    // ASSERT ends the test on an empty optional, which the next line would otherwise dereference.
    ASSERT_TRUE(engine.modelFolder());
    EXPECT_TRUE(loads(*engine.modelFolder()));
}

}  // namespace
