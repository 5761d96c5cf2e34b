/*
 * These tests drive the hub client against an in-process test hub and check what it leaves on
 * disk, what it requests and how it reports errors. A test usually arranges files or failures on
 * the server, calls the client with a cache folder of its own, then compares blobs, links, refs
 * and recorded requests. Failures go through one helper that turns a thrown HubError into its case
 * and message. Some tests swap in an endpoint that answers nothing, to show which results come
 * from the cache alone. The server's commit changes when a file is added, so snapshot paths have
 * to be computed at the right moment.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "Platform/Hub/HubApi.hpp"
#include "Platform/Hub/HubError.hpp"
#include "TestFiles.hpp"
#include "TestHubServer.hpp"

namespace fs = std::filesystem;
using namespace Platform::Hub;

namespace {

const std::string repo = "fendral/test-models";
// The cache folder of `repo`: "models--" in front, and the slash turned into "--", so
// "fendral/test-models" gives "models--fendral--test-models".
const std::string repoFolderName = "models--fendral--test-models";

// Runs `operation` and returns the case of the HubError it throws. Other exception types pass
// through to the test framework. When nothing is thrown the test is marked as failed but goes on.
HubError::Case caseOf(const std::function<void()>& operation, std::string* message = nullptr) {
    try {
        operation();
    } catch (const HubError& error) {
        // Written only when an error is caught, so a string reused over several calls keeps its
        // earlier text if nothing is thrown.
        if (message) *message = error.description();
        return error.errorCase();
    }
    ADD_FAILURE() << "no HubError thrown";
    // Only there to return something: the failure recorded above fails the test even where
    // httpStatus is the expected case.
    return HubError::Case::httpStatus;
}

// The framework builds a new fixture object for each test, so the server, its request record and
// the log lines start empty and carry nothing over.
class HubApiTest : public ::testing::Test {
protected:
    // Five files, whose names and sizes later tests count on: the progress test adds up 4096,
    // 100'000 and the 15 bytes of tiny/model.json, and the paging test expects exactly five.
    void SetUp() override {
        base = TestFiles::freshTestFolder("hub-test");
        server.addFile(repo, "config.json", "{}");
        server.addFile(repo, "tokenizer.json", std::string(100'000, 't'));
        server.addFile(repo, "tiny/model.json", "{\"kind\":\"tiny\"}");
        // The only LFS file here, so its etag is a 64-digit SHA-256 while the others have 40-digit
        // git blob ids. Both kinds of checksum are thereby exercised.
        server.addLfsFile(repo, "tiny/weights/weights.bin", std::string(4096, '\x01'));
        server.addFile(repo, "base/model.json", "{\"kind\":\"base\"}");
    }
    void TearDown() override { fs::remove_all(base); }

    // The endpoint gets a trailing slash on purpose: tests compare messages with the bare
    // `server.endpoint()`, so the client has to drop it. The log callback holds `this` and appends
    // without a lock, so a client made from these settings must not outlive the fixture or be
    // shared between threads.
    HubSettings settings(bool offline = false) {
        HubSettings settings;
        settings.downloadBase = base;
        settings.endpoint = server.endpoint() + "/";
        settings.offline = offline;
        settings.log = [this](const std::string& line) { logLines.push_back(line); };
        return settings;
    }
    HubApi client(bool offline = false) { return HubApi(settings(offline)); }

    fs::path repoCache() const { return base / repoFolderName; }
    // Follows the server's current commit. Adding a file moves the commit, so a test that needs
    // the older folder must keep the returned path before it changes the server.
    fs::path snapshotFolder() const { return repoCache() / "snapshots" / server.commit(repo); }

    TestHubServer server;
    fs::path base;
    std::vector<std::string> logLines;
};

TEST_F(HubApiTest, ListsFilesMatchingGlobs) {
    struct Case {
        std::vector<std::string> globs;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"tiny/*"}, {"tiny/model.json", "tiny/weights/weights.bin"}},
        {{"*.json"}, {"base/model.json", "config.json", "tiny/model.json", "tokenizer.json"}},
        {{"config.json", "base/*"}, {"base/model.json", "config.json"}},
        {{"*large*/*"}, {}},
    };
    const auto hub = client();
    for (const auto& testCase : cases) EXPECT_EQ(hub.getFilenames(repo, testCase.globs), testCase.expected);
}

// The layout the Python client leaves: blobs named by etag, relative links in snapshots/<commit>,
// refs/main holding the commit without a line end, a lock file per blob.
TEST_F(HubApiTest, SnapshotLaysOutTheCacheAsTheHubClientsDo) {
    std::vector<DownloadProgress> reports;
    const auto folder = client().snapshot(repo, {"tiny/*", "tokenizer.json"}, "main",
                                          [&](const DownloadProgress& progress) { reports.push_back(progress); });
    const auto commit = server.commit(repo);
    EXPECT_EQ(folder, repoCache() / "snapshots" / commit);
    EXPECT_EQ(client().repoCacheFolder(repo), repoCache());
    EXPECT_EQ(TestFiles::read(repoCache() / "refs/main"), commit);

    const auto weights = server.etag(repo, "tiny/weights/weights.bin");
    EXPECT_EQ(weights.size(), 64u);  // LFS: the SHA-256
    EXPECT_EQ(server.etag(repo, "tokenizer.json").size(), 40u);  // git blob id
    // Links are relative to their own folder, so the climb grows with depth: from
    // snapshots/<commit>/tiny/weights it takes four steps up to reach the repository folder, from
    // snapshots/<commit> only two.
    EXPECT_EQ(fs::read_symlink(folder / "tiny/weights/weights.bin"), fs::path("../../../../blobs") / weights);
    EXPECT_EQ(fs::read_symlink(folder / "tokenizer.json"), fs::path("../../blobs") / server.etag(repo, "tokenizer.json"));
    EXPECT_EQ(TestFiles::read(folder / "tiny/weights/weights.bin"), std::string(4096, '\x01'));
    EXPECT_EQ(TestFiles::read(folder / "tokenizer.json"), std::string(100'000, 't'));

    // The complete content of the repository folder, so a leftover partial file or a file outside
    // the globs, such as config.json, would fail the comparison.
    const std::vector<std::string> expected = {
        "blobs/" + server.etag(repo, "tiny/model.json"),
        "blobs/" + server.etag(repo, "tokenizer.json"),
        "blobs/" + weights,
        "refs/main",
        "snapshots/" + commit + "/tiny/model.json",
        "snapshots/" + commit + "/tiny/weights/weights.bin",
        "snapshots/" + commit + "/tokenizer.json",
    };
    auto names = TestFiles::below(repoCache());
    // Blob names are hashes, so their order can't be written down in advance; both lists are
    // sorted before they are compared.
    std::sort(names.begin(), names.end());
    auto sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(names, sortedExpected);
    // Locks sit beside the repository folders, under the download base, which is why they are
    // absent from the list above.
    EXPECT_TRUE(fs::exists(base / ".locks" / repoFolderName / (weights + ".lock")));
    EXPECT_TRUE(TestFiles::read(base / "CACHEDIR.TAG").starts_with("Signature: 8a477f597d28d172789f06886806bc55\n"));

    ASSERT_FALSE(reports.empty());
    // The first report comes before any byte has arrived, so a progress display can start at zero.
    EXPECT_EQ(reports.front().completedBytes, 0);
    EXPECT_EQ(reports.back().totalBytes, 4096 + 100'000 + 15);
    EXPECT_EQ(reports.back().completedBytes, reports.back().totalBytes);
    // Equal here because the cache began empty. After a resumed download the transferred count is
    // smaller, as the broken transfer test shows.
    EXPECT_EQ(reports.back().transferredBytes, reports.back().totalBytes);
    EXPECT_EQ(reports.back().completedFiles, 3u);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted(), 1.0);
}

// A cache the Python client filled, laid out here by hand as it lays one out (with its extras:
// CACHEDIR.TAG, .locks, trees/), is read as it lies, without the network.
TEST_F(HubApiTest, ReadsACacheTheHubClientsFilledWithoutTheNetwork) {
    const std::string commit = "169d4a4341b33bc18d8881c4b69c2e104e1cc0af";
    const auto cache = base / "models--openai--whisper-tiny";
    TestFiles::write(base / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
    TestFiles::write(base / ".locks/models--openai--whisper-tiny/417aa9de49a132dd3eb6a56d3be2718b15f08917.lock", "");
    TestFiles::write(cache / "blobs/417aa9de49a132dd3eb6a56d3be2718b15f08917", "{\"d_model\": 384}");
    TestFiles::write(cache / "blobs/7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395", "weights");
    // The ref file is what leads from the name "main" to the commit; the lookups below that give
    // no revision depend on it.
    TestFiles::write(cache / "refs/main", commit);
    TestFiles::write(cache / ("trees/" + commit + ".json"), "{\"format_version\": 1, \"files\": {}}");
    // Creating a symlink does not create its parent folders, so they must exist before the next
    // two calls.
    fs::create_directories(cache / "snapshots" / commit / "sub");
    fs::create_symlink("../../blobs/417aa9de49a132dd3eb6a56d3be2718b15f08917", cache / "snapshots" / commit / "config.json");
    fs::create_symlink("../../../blobs/7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395",
                       cache / "snapshots" / commit / "sub/model.safetensors");

    const auto snapshot = cache / "snapshots" / commit;
    // The online round has to give the same answers as the offline one although its endpoint is
    // dead, so a cached snapshot must not depend on the offline flag.
    for (const bool offline : {true, false}) {
        auto hub = settings(offline);
        hub.endpoint = "http://127.0.0.1:9";  // nothing answers there
        const HubApi api(hub);
        EXPECT_EQ(api.cachedSnapshot("openai/whisper-tiny"), snapshot);
        EXPECT_EQ(api.cachedSnapshot("openai/whisper-tiny", commit), snapshot);
        EXPECT_EQ(api.localRepoLocation("openai/whisper-tiny"), snapshot);
        // "v2" is neither a ref nor a snapshot folder here. A missing revision or repository is an
        // empty result, not an error.
        EXPECT_EQ(api.cachedSnapshot("openai/whisper-tiny", "v2"), std::nullopt);
        EXPECT_EQ(api.cachedSnapshot("openai/whisper-base"), std::nullopt);
        // Both globs are satisfied by files in the snapshot, so even the online client returns the
        // cached folder after failing to reach its hub.
        EXPECT_EQ(api.snapshot("openai/whisper-tiny", {"config.json", "*.safetensors"}), snapshot);
    }
    // This client points at the running test server, so the empty request record checked below
    // shows that the listing came from disk.
    const auto offline = client(true);
    EXPECT_EQ(offline.getFilenames("openai/whisper-tiny", {"*"}),
              (std::vector<std::string>{"config.json", "sub/model.safetensors"}));
    EXPECT_EQ(TestFiles::read(snapshot / "sub/model.safetensors"), "weights");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HubApiTest, LaterSnapshotsFetchOnlyWhatChanged) {
    client().snapshot(repo, {"tiny/*"});
    // Taken before the server changes, since the helper would afterwards give the folder of the
    // new commit.
    const auto oldSnapshot = snapshotFolder();
    const auto downloads = server.fileRequestCount();
    client().snapshot(repo, {"tiny/*"});
    // The unchanged repository causes no further file request; only metadata may be asked for
    // again.
    EXPECT_EQ(server.fileRequestCount(), downloads);

    // A new commit: the changed file is fetched, the unchanged blob is shared, the old snapshot stays.
    server.addFile(repo, "tiny/model.json", "{\"kind\":\"tiny\",\"v\":2}");
    const auto newSnapshot = client().snapshot(repo, {"tiny/*"});
    EXPECT_NE(newSnapshot, oldSnapshot);
    EXPECT_EQ(server.fileRequestCount(), downloads + 1);
    EXPECT_EQ(TestFiles::read(newSnapshot / "tiny/model.json"), "{\"kind\":\"tiny\",\"v\":2}");
    EXPECT_EQ(TestFiles::read(oldSnapshot / "tiny/model.json"), "{\"kind\":\"tiny\"}");
    // Same depth and same etag give the same link text, so equal links mean that both snapshots
    // share one blob.
    EXPECT_EQ(fs::read_symlink(newSnapshot / "tiny/weights/weights.bin"), fs::read_symlink(oldSnapshot / "tiny/weights/weights.bin"));
    EXPECT_EQ(client().cachedSnapshot(repo), newSnapshot);
    // "main" has moved on to the new commit, but the older snapshot can still be found by its
    // commit hash, which is its folder name.
    EXPECT_EQ(client().cachedSnapshot(repo, oldSnapshot.filename().string()), oldSnapshot);
}

TEST_F(HubApiTest, BytesThatAreNotTheListedFileAreRefusedAndNothingIsLeft) {
    struct Case {
        const char* what;
        bool lfs;
        std::string served;
        HubError::Case expected;
    };
    const std::string content(3000, 'c');
    // Length and content are told apart: a wrong size, whether 3005 or 1000 bytes instead of 3000,
    // is an incomplete download, while 3000 bytes with a wrong hash are a checksum mismatch. Both
    // hash kinds are covered by the `lfs` flag.
    const std::vector<Case> cases = {
        {"other bytes of the same size (git blob id)", false, std::string(3000, 'x'), HubError::Case::checksumMismatch},
        {"other bytes of the same size (SHA-256)", true, std::string(2999, 'c') + "x", HubError::Case::checksumMismatch},
        {"more bytes than listed", true, content + "extra", HubError::Case::incompleteDownload},
        {"fewer bytes than listed", false, content.substr(0, 1000), HubError::Case::incompleteDownload},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Clears what the previous case left, otherwise the config.json blob checked below might
        // be an old one.
        fs::remove_all(base);
        server.addFile(repo, "model.bin", TestHubServer::File{.content = content, .lfs = testCase.lfs, .served = testCase.served});
        std::string message;
        EXPECT_EQ(caseOf([&] { client().snapshot(repo, {"model.bin", "config.json"}); }, &message), testCase.expected);
        EXPECT_NE(message.find("model.bin of " + repo), std::string::npos) << message;
        EXPECT_EQ(TestFiles::below(repoCache()), std::vector<std::string>{"blobs/" + server.etag(repo, "config.json")})
            << "only the good blob stays; no snapshot, no ref, no partial file";
        EXPECT_EQ(client().cachedSnapshot(repo), std::nullopt);
    }
}

TEST_F(HubApiTest, BrokenTransferResumesWithARangeAndEndsWithTheRightBlob) {
    // The bytes repeat only every 251 positions, so joining at a wrong offset shows up. Byte 0 is
    // 0, but byte 20'000 is 193 (20'000 % 251 = 171, and 171 * 7 % 251 = 193).
    const std::string content = [] {
        std::string bytes;
        for (int index = 0; index < 50'000; ++index) bytes += static_cast<char>(index * 7 % 251);
        return bytes;
    }();
    // The connection breaks once, after 20'000 of the 50'000 bytes; the second request is then
    // served to its end.
    server.addFile(repo, "model.bin", TestHubServer::File{.content = content, .lfs = true, .breakAfter = 20'000, .breaksLeft = 1});
    const auto etag = server.etag(repo, "model.bin");

    EXPECT_EQ(caseOf([&] { client().snapshot(repo, {"model.bin"}); }), HubError::Case::incompleteDownload);
    // The partial file is kept under the etag, which ties it to this exact content. No ref or
    // snapshot exists yet, so nobody can take the repository for complete.
    EXPECT_EQ(TestFiles::below(repoCache()), std::vector<std::string>{"blobs/" + etag + ".incomplete"});
    EXPECT_EQ(fs::file_size(repoCache() / "blobs" / (etag + ".incomplete")), 20'000u);

    std::vector<DownloadProgress> reports;
    const auto folder = client().snapshot(repo, {"model.bin"}, "main",
                                          [&](const DownloadProgress& progress) { reports.push_back(progress); });
    // The range starts at the size of the kept file.
    EXPECT_EQ(server.requests().back().range, "bytes=20000-");
    EXPECT_EQ(TestFiles::read(folder / "model.bin"), content);
    EXPECT_EQ(TestFiles::below(repoCache()), (std::vector<std::string>{"blobs/" + etag, "refs/main",
                                                                      "snapshots/" + server.commit(repo) + "/model.bin"}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().completedBytes, 50'000);
    // Completed bytes include the 20'000 already on disk; transferred bytes count only the 30'000
    // fetched in this call.
    EXPECT_EQ(reports.back().transferredBytes, 30'000);
}

TEST_F(HubApiTest, AHubThatIgnoresTheRangeStartsTheFileOver) {
    const std::string content(10'000, 'r');
    server.addFile(repo, "model.bin", TestHubServer::File{.content = content, .lfs = true, .ignoresRange = true});
    const auto etag = server.etag(repo, "model.bin");
    // Plants the partial file of an earlier try. The hub answers the range request with the whole
    // file, so appending would give 14'000 bytes instead of 10'000.
    TestFiles::write(repoCache() / "blobs" / (etag + ".incomplete"), std::string(4000, 'r'));
    const auto folder = client().snapshot(repo, {"model.bin"});
    EXPECT_EQ(server.requests().back().range, "bytes=4000-");
    EXPECT_EQ(TestFiles::read(folder / "model.bin"), content);
}

TEST_F(HubApiTest, KeptBytesThatAreNotTheFileAreCaughtAndTheNextTryStartsOver) {
    const std::string content(10'000, 'r');
    server.addLfsFile(repo, "model.bin", content);
    const auto partial = repoCache() / "blobs" / (server.etag(repo, "model.bin") + ".incomplete");
    // Wrong bytes of a plausible length: 4000 kept and 6000 fetched add up to the listed 10'000,
    // so only the SHA-256 can reveal them.
    TestFiles::write(partial, std::string(4000, 'x'));
    EXPECT_EQ(caseOf([&] { client().snapshot(repo, {"model.bin"}); }), HubError::Case::checksumMismatch);
    // The partial file must go along with the error, or the next try would resume from the same
    // wrong bytes and fail again.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(TestFiles::read(client().snapshot(repo, {"model.bin"}) / "model.bin"), content);
}

TEST_F(HubApiTest, FileFactsComeFromHeadAnswersWhenTheHubHasNoTreeListing) {
    for (const auto style : {TestHubServer::HeadStyle::packageCache, TestHubServer::HeadStyle::redirecting}) {
        // With the cache gone, the second header style has to deliver the etags itself instead of
        // profiting from the first round's blobs.
        fs::remove_all(base);
        server.disableTreeListing();
        server.setHeadStyle(style);
        const auto folder = client().snapshot(repo, {"tiny/*", "config.json"});
        EXPECT_EQ(TestFiles::read(folder / "tiny/weights/weights.bin"), std::string(4096, '\x01'));
        // The link's last part is the blob name, so this shows that the etag was read correctly
        // from the HEAD answer.
        EXPECT_EQ(fs::read_symlink(folder / "config.json").filename(), server.etag(repo, "config.json"));
        EXPECT_EQ(fs::read_symlink(folder / "tiny/weights/weights.bin").filename(),
                  server.etag(repo, "tiny/weights/weights.bin"));
    }
}

TEST_F(HubApiTest, TreeListingPagesAreFollowed) {
    // Five files at two per page make three pages; a client that stopped after the first would
    // find only two files.
    server.setTreePageSize(2);
    const auto folder = client().snapshot(repo, {"*"});
    EXPECT_EQ(TestFiles::below(folder).size(), 5u);
    bool askedForHead = false;
    for (const auto& request : server.requests()) askedForHead = askedForHead || request.method == "HEAD";
    EXPECT_FALSE(askedForHead) << "every file's facts came from the pages";
}

TEST_F(HubApiTest, RefusalsSayWhatTheHubSaidAndMentionTokensOnlyWhenAskedFor) {
    struct Case {
        const char* what;
        TestHubServer::Answer answer;
        HubError::Case expected;
        std::string said;
        bool mentionsToken;
    };
    // The hub's own words are taken from different places: a plain body, the X-Error-Message
    // header, or the "error" field of a JSON body. Both 401 answers map to unauthorized, but only
    // the gated repository, where logging in helps, may bring up a token.
    const std::vector<Case> cases = {
        {"a repository the package cache does not serve",
         {403, "Container policy allows only some Hugging Face models", {}},
         HubError::Case::forbidden, "(403: Container policy allows only some Hugging Face models)", false},
        {"a repository that does not exist, as the public hub answers it",
         {401, "", {{"X-Error-Code", "RepoNotFound"}, {"X-Error-Message", "Invalid username or password."}}},
         HubError::Case::unauthorized, "(401: Invalid username or password.)", false},
        {"a gated repository",
         {401, "{\"error\":\"Access to model fendral/test-models is restricted. You must have access to it and be authenticated to access it. Please log in.\"}",
          {{"X-Error-Code", "GatedRepo"}}},
         HubError::Case::unauthorized, "is restricted", true},
        {"a disabled repository", {403, "{\"error\":\"Access to this resource is disabled.\"}", {}},
         HubError::Case::forbidden, "(403: Access to this resource is disabled.)", false},
        {"a server error", {500, "Internal Error", {}}, HubError::Case::httpStatus, "answered 500", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Each case gets its own server, so the refusal does not touch the fixture's server, which
        // is needed for the checks after the loop.
        TestHubServer refusing;
        refusing.addFile(repo, "config.json", "{}");
        refusing.refuse(repo, testCase.answer);
        auto hub = settings();
        hub.endpoint = refusing.endpoint();
        // Listing and downloading must report a refusal alike, so both run against the same
        // answer.
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { HubApi(hub).getFilenames(repo, {"*"}); }, [&] { HubApi(hub).snapshot(repo, {"*"}); }}) {
            std::string message;
            EXPECT_EQ(caseOf(operation, &message), testCase.expected);
            EXPECT_NE(message.find(repo), std::string::npos) << message;
            EXPECT_NE(message.find(refusing.endpoint()), std::string::npos) << message;
            EXPECT_NE(message.find(testCase.said), std::string::npos) << message;
            // Checked in both directions: the word has to appear for the gated repository and must
            // be absent from the other messages.
            EXPECT_EQ(message.find("token") != std::string::npos, testCase.mentionsToken) << message;
        }
    }
    std::string message;
    EXPECT_EQ(caseOf([&] { client().getFilenames("fendral/absent", {"*"}); }, &message), HubError::Case::notFound);
    EXPECT_EQ(message, "The hub at " + server.endpoint() + " has no fendral/absent at main (404: Repository not found)");
    // An unknown revision and an unknown repository share one case; only the message tells them
    // apart.
    EXPECT_EQ(caseOf([&] { client().getFilenames(repo, {"*"}, "no-such-branch"); }, &message), HubError::Case::notFound);
    EXPECT_NE(message.find("Invalid rev id: no-such-branch"), std::string::npos) << message;
}

TEST_F(HubApiTest, OfflineAnswersFromTheCacheOnly) {
    std::string message;
    EXPECT_EQ(caseOf([&] { client(true).snapshot(repo, {"tiny/*"}); }, &message), HubError::Case::offlineUnavailable);
    EXPECT_EQ(message, "Offline mode is on, and the cache at " + repoCache().string() + " holds no snapshot of " + repo +
                           " at main");
    // Unlike a snapshot, a listing without a cache is just empty, and so is the lookup of a cached
    // snapshot.
    EXPECT_TRUE(client(true).getFilenames(repo, {"*"}).empty());
    EXPECT_EQ(client(true).cachedSnapshot(repo), std::nullopt);
    EXPECT_TRUE(server.requests().empty());

    client().snapshot(repo, {"tiny/*"});
    const auto requestsBefore = server.requests().size();
    const auto offline = client(true);
    EXPECT_EQ(offline.getFilenames(repo, {"*"}), (std::vector<std::string>{"tiny/model.json", "tiny/weights/weights.bin"}));
    EXPECT_EQ(offline.snapshot(repo, {"tiny/*"}), snapshotFolder());
    // A glob without a match is tolerated offline as long as another pattern finds something:
    // *.safetensors matches nothing, but tiny/model.json is there.
    EXPECT_EQ(offline.snapshot(repo, {"tiny/model.json", "*.safetensors"}), snapshotFolder());
    EXPECT_EQ(caseOf([&] { offline.snapshot(repo, {"base/*"}); }), HubError::Case::offlineUnavailable);
    EXPECT_EQ(caseOf([&] { offline.snapshot(repo, {"tiny/*", "config.json"}); }, &message),
              HubError::Case::offlineUnavailable);
    EXPECT_NE(message.find("lacks config.json"), std::string::npos) << message;
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

// Accepts one connection into its queue and none after it: a connection to it waits as one to a
// host that drops packets does.
class UnansweringListener {
public:
    // Port 0 lets the kernel choose a free port, and getsockname writes it back into `address`.
    // The filler must connect after that, since it uses the same address, and its unaccepted
    // connection then occupies the queue for the object's lifetime.
    UnansweringListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ~UnansweringListener() {
        ::close(filler_);
        ::close(listener_);
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Whether a new connection really waits (the kernel drops it while the queue is full).
    bool keepsConnectionsWaiting() const {
        // Non-blocking, so that connect returns at once with EINPROGRESS instead of holding up the
        // test.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool pending = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
                             errno == EINPROGRESS;
        pollfd descriptor{probe, POLLOUT, 0};
        // A connection that succeeds or fails makes the socket ready; a poll result of 0 means
        // that neither happened within 200 ms, so the connection is still waiting.
        const bool waits = pending && ::poll(&descriptor, 1, 200) == 0;
        ::close(probe);
        return waits;
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

TEST_F(HubApiTest, AHubThatCannotBeReachedFailsQuicklyNamingTheEndpoint) {
    const UnansweringListener silent;
    if (!silent.keepsConnectionsWaiting()) GTEST_SKIP() << "this kernel completes connections to a full queue";
    // Two ways to be unreachable: a port where nothing listens, which is refused at once, and a
    // listener that leaves the connection hanging until the timeout.
    for (const std::string& endpoint : {std::string("http://127.0.0.1:9"), silent.endpoint()}) {
        SCOPED_TRACE(endpoint);
        auto hub = settings();
        hub.endpoint = endpoint;
        // Far above the connect timeout, as HF_HUB_ETAG_TIMEOUT is set here; bounded only so that a
        // regression fails instead of hanging.
        hub.metadataTimeout = std::chrono::seconds(60);
        hub.connectTimeout = std::chrono::milliseconds(300);
        const auto start = std::chrono::steady_clock::now();
        std::string message;
        EXPECT_EQ(caseOf([&] { HubApi(hub).getFilenames(repo, {"*"}); }, &message), HubError::Case::network);
        // Twenty seconds lie far above the 300 ms connect timeout and well below the 60 s metadata
        // timeout, so the check tells which of the two ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "bounded by the connect timeout";
        EXPECT_TRUE(message.starts_with("Cannot reach the hub at " + endpoint + " (")) << message;
        EXPECT_EQ(caseOf([&] { HubApi(hub).snapshot(repo, {"*"}); }, &message), HubError::Case::network);
        // With an empty cache there is nothing to fall back on. The case stays network rather than
        // offlineUnavailable, and the message adds what the cache lacks.
        EXPECT_NE(message.find("holds no snapshot of " + repo), std::string::npos) << message;
    }
    EXPECT_EQ(HubSettings{}.connectTimeout, std::chrono::seconds(5));
}

TEST_F(HubApiTest, AHubThatCannotBeReachedLeavesTheCachedSnapshotInUse) {
    const auto folder = client().snapshot(repo, {"tiny/*"});
    auto hub = settings();
    hub.endpoint = "http://127.0.0.1:9";
    EXPECT_EQ(HubApi(hub).snapshot(repo, {"tiny/*"}), folder);
    // The fallback applies only when the cached snapshot holds what was asked for; config.json was
    // not downloaded, so the network error comes through.
    EXPECT_EQ(caseOf([&] { HubApi(hub).snapshot(repo, {"config.json"}); }), HubError::Case::network);
}

TEST_F(HubApiTest, ListingWithUnsafeNamesIsRefusedBeforeAnyDownload) {
    // Parent steps at the start and in the middle, an absolute path, and backslashes, which act as
    // separators on some systems.
    for (const std::string name : {"../escape.json", "/etc/passwd.json", "a/../../up.json", "a\\..\\b.json"}) {
        TestHubServer hostile;
        // A harmless file next to the bad name: it must not be downloaded either, which shows that
        // the whole listing is checked before the first transfer.
        hostile.addFile(repo, "good.json", "{}");
        hostile.addListedName(repo, name);
        auto hub = settings();
        hub.endpoint = hostile.endpoint();
        EXPECT_EQ(caseOf([&] { HubApi(hub).snapshot(repo, {"*"}); }), HubError::Case::unsafeName) << name;
        // The base is not cleared between rounds, so it has to stay empty through all four names.
        EXPECT_TRUE(TestFiles::below(base).empty()) << name;
        EXPECT_FALSE(fs::exists(base / "escape.json"));
    }
}

TEST_F(HubApiTest, UnsafeRepositoryNamesAndRevisionsAreRefused) {
    const auto hub = client();
    // A name is one or two parts: empty names, parent steps, a third part, a leading or trailing
    // slash and blanks are refused. Single dots inside a part are fine, as whisper-tiny.en shows
    // below.
    for (const std::string name : {"", "..", "../x", "a/b/c", "a/..", "/abs", "a b", "a/"}) {
        EXPECT_THROW(hub.repoCacheFolder(name), HubError) << name;
        EXPECT_THROW(hub.cachedSnapshot(name), HubError) << name;
    }
    EXPECT_EQ(hub.repoCacheFolder("openai/whisper-tiny.en"), base / "models--openai--whisper-tiny.en");
    EXPECT_EQ(hub.repoCacheFolder("gpt2"), base / "models--gpt2");
    // A revision becomes part of a path in the cache, so it is held to the same limits on parent
    // steps and absolute paths.
    for (const std::string revision : {"../../x", "/etc/passwd", "a/../../b"}) {
        EXPECT_THROW(hub.cachedSnapshot(repo, revision), HubError) << revision;
    }
}

TEST_F(HubApiTest, TokenIsSentAsBearerAndNeverLogged) {
    const std::string token = "hf_SecretTokenValue42";
    auto hub = settings();
    hub.token = token;
    HubApi(hub).snapshot(repo, {"config.json"});
    // A failing request as well, so that the log lines checked below also cover the error path.
    EXPECT_THROW(HubApi(hub).getFilenames("fendral/absent", {"*"}), HubError);

    // Without this check the loop over an empty record would pass without testing anything; the
    // same goes for the log lines.
    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests()) EXPECT_EQ(request.authorization, "Bearer " + token) << request.path;
    ASSERT_FALSE(logLines.empty());
    for (const auto& line : logLines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(HubApiTest, TokenTravelsOnlyOverHttpsOrToThisMachine) {
    HubSettings settings;
    settings.token = "hf_SecretTokenValue42";
    // The second name begins like the loopback address but is an ordinary host name, so comparing
    // only the start of the host would let the token out.
    for (const std::string endpoint : {"http://hub.example.com", "http://127.0.0.1.example.com", "ftp://hub.example.com"}) {
        settings.endpoint = endpoint;
        std::string message;
        // The constructor itself refuses, before any request is possible. The braces matter:
        // `HubApi(settings);` would declare a new variable called settings instead of using this
        // one.
        EXPECT_EQ(caseOf([&] { HubApi{settings}; }, &message), HubError::Case::insecureEndpoint) << endpoint;
        EXPECT_EQ(message.find(*settings.token), std::string::npos);
    }
    for (const std::string endpoint : {"https://huggingface.co", "http://127.0.0.1:8080", "http://localhost"}) {
        settings.endpoint = endpoint;
        EXPECT_NO_THROW(HubApi{settings}) << endpoint;
    }
    // Without a token there is nothing to protect, so plain HTTP to another host is accepted.
    settings.token.reset();
    settings.endpoint = "http://hub.example.com";
    EXPECT_NO_THROW(HubApi{settings});
}

TEST_F(HubApiTest, ConcurrentSnapshotsOfOneRepositoryAgree) {
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int worker = 0; worker < 3; ++worker) {
        workers.emplace_back([&] {
            // Own settings without a log callback, because `logLines` has no lock. The shared
            // download base is what makes the workers meet at the same blobs.
            HubSettings each;
            each.downloadBase = base;
            each.endpoint = server.endpoint();
            // An exception leaving a thread function ends the whole program, so errors are counted
            // here and checked after the join.
            try {
                HubApi(each).snapshot(repo, {"tokenizer.json", "tiny/*"});
            } catch (const HubError&) {
                ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(TestFiles::read(snapshotFolder() / "tokenizer.json"), std::string(100'000, 't'));
    // Read offline, the listing shows that the shared snapshot is complete on disk, whichever
    // worker finished last.
    EXPECT_EQ(client(true).getFilenames(repo, {"*"}),
              (std::vector<std::string>{"tiny/model.json", "tiny/weights/weights.bin", "tokenizer.json"}));
    for (const auto& name : TestFiles::below(repoCache())) EXPECT_FALSE(name.ends_with(".incomplete")) << name;
}

}  // namespace
