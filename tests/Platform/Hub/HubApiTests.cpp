/*
 * Runs HubApi against a TestHubServer on this machine and looks at three things: the files left
 * below a temporary download folder, the requests the server recorded, and the errors thrown. The
 * fixture fills the server with one small repository, and client() builds a HubApi for it. Clients
 * are made anew between steps, so what a later one knows of earlier downloads comes from the
 * folder on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Hub/HubApi.hpp"
#include "Platform/Hub/HubError.hpp"
#include "TestFiles.hpp"
#include "TestHubServer.hpp"

namespace fs = std::filesystem;
using namespace Platform::Hub;

namespace {

const std::string repo = "fendral/test-models";

class HubApiTest : public ::testing::Test {
protected:
    // freshTestFolder clears the folder but does not create it, so a download has to make its own
    // directories.
    void SetUp() override {
        base = TestFiles::freshTestFolder("hub-test");
        server.addFile(repo, "config.json", "{}");
        server.addFile(repo, "tokenizer.json", std::string(100'000, 't'));
        server.addFile(repo, "tiny/model.json", "{\"kind\":\"tiny\"}");
        server.addFile(repo, "tiny/weights/weights.bin", std::string(4096, '\x01'));
        server.addFile(repo, "base/model.json", "{\"kind\":\"base\"}");
    }
    void TearDown() override { fs::remove_all(base); }

    // The endpoint ends in a slash here and has none in tests that fill in HubSettings themselves,
    // so both forms have to work. The log callback holds this, so a client must not outlive the
    // fixture.
    HubApi client(bool offline = false) {
        HubSettings settings;
        settings.downloadBase = base;
        settings.endpoint = server.endpoint() + "/";
        settings.offline = offline;
        settings.log = [this](const std::string& line) { logLines.push_back(line); };
        return HubApi(settings);
    }

    // Counts only GET requests for file content; listings and HEAD requests are left out, since a
    // cached snapshot may still make those.
    std::size_t fileRequestCount() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.method == "GET" && request.path.find("/resolve/") != std::string::npos;
        return count;
    }

    // GoogleTest builds a new fixture for each test, so the recorded requests start out empty.
    TestHubServer server;
    fs::path base;
    std::vector<std::string> logLines;
};

TEST_F(HubApiTest, ListsFilesMatchingGlobs) {
    struct Case {
        std::vector<std::string> globs;
        std::vector<std::string> expected;
    };
    // A star also matches slashes: "*.json" finds tiny/model.json. Results are sorted by name, not
    // in the order of adding, and globs that match nothing give an empty list, not an error.
    const std::vector<Case> cases = {
        {{"tiny/*"}, {"tiny/model.json", "tiny/weights/weights.bin"}},
        {{"*.json"}, {"base/model.json", "config.json", "tiny/model.json", "tokenizer.json"}},
        {{"config.json", "base/*"}, {"base/model.json", "config.json"}},
        {{"*large*/*"}, {}},
    };
    const auto hub = client();
    for (const auto& testCase : cases) EXPECT_EQ(hub.getFilenames(repo, testCase.globs), testCase.expected);
}

TEST_F(HubApiTest, SnapshotDownloadsIntoTheCacheWithProgress) {
    std::vector<DownloadProgress> reports;
    const auto folder = client().snapshot(repo, {"tiny/*", "tokenizer.json"}, "main",
                                          [&](const DownloadProgress& progress) { reports.push_back(progress); });
    EXPECT_EQ(folder, client().localRepoLocation(repo));
    EXPECT_EQ(folder, base / "models" / "fendral" / "test-models");
    EXPECT_EQ(TestFiles::read(folder / "tokenizer.json"), std::string(100'000, 't'));
    EXPECT_EQ(TestFiles::read(folder / "tiny/weights/weights.bin"), std::string(4096, '\x01'));
    // On the server but matched by neither glob, so it must not be fetched.
    EXPECT_FALSE(fs::exists(folder / "config.json"));
    ASSERT_FALSE(reports.empty());
    // Two files below tiny/ and tokenizer.json make three.
    EXPECT_EQ(reports.back().completedFiles, 3u);
    EXPECT_EQ(reports.back().completedBytes, reports.back().totalBytes);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted(), 1.0);
}

TEST_F(HubApiTest, SecondSnapshotKeepsCachedFiles) {
    client().snapshot(repo, {"tiny/*"});
    const auto downloads = fileRequestCount();
    client().snapshot(repo, {"tiny/*"});
    EXPECT_EQ(fileRequestCount(), downloads);
}

TEST_F(HubApiTest, OfflineAnswersFromTheCacheOnly) {
    // The inner handler checks the error case and rethrows, so that EXPECT_THROW still sees the
    // exception.
    EXPECT_THROW(
        try { client(true).snapshot(repo, {"tiny/*"}); } catch (const HubError& error) {
            EXPECT_EQ(error.errorCase(), HubError::Case::offlineUnavailable);
            throw;
        },
        HubError);
    // Listing an empty cache offline gives nothing, while a snapshot from it throws.
    EXPECT_TRUE(client(true).getFilenames(repo, {"*"}).empty());

    client().snapshot(repo, {"tiny/*"});
    // Taken after the online snapshot, so any request made by the offline client would change the
    // count.
    const auto requestsBefore = server.requests().size();
    const auto offline = client(true);
    EXPECT_EQ(offline.getFilenames(repo, {"*"}), (std::vector<std::string>{"tiny/model.json", "tiny/weights/weights.bin"}));
    EXPECT_EQ(offline.snapshot(repo, {"tiny/*"}), offline.localRepoLocation(repo));
    // The server has these files, but they were not downloaded, so offline they count as
    // unavailable.
    EXPECT_THROW(offline.snapshot(repo, {"base/*"}), HubError);
    EXPECT_EQ(server.requests().size(), requestsBefore);
}

TEST_F(HubApiTest, ListingWithUnsafeNamesIsRefusedBeforeAnyDownload) {
    // The third name climbs out only when resolved: a/.. cancels, and the second .. leaves the
    // folder. The last one stays inside but points into .cache/download, which is refused too.
    for (const std::string name : {"../escape.json", "/etc/passwd.json", "a/../../up.json", ".cache/download/x.json"}) {
        TestHubServer hostile;
        // A harmless file is listed first; that it is not on disk afterwards shows that the whole
        // listing is checked before the first download.
        hostile.addFile(repo, "good.json", "{}");
        hostile.addListedName(repo, name);
        HubSettings settings;
        settings.downloadBase = base;
        settings.endpoint = hostile.endpoint();
        try {
            HubApi(settings).snapshot(repo, {"*"});
            ADD_FAILURE() << name << " was accepted";
        } catch (const HubError& error) {
            EXPECT_EQ(error.errorCase(), HubError::Case::unsafeName) << name;
        }
        EXPECT_TRUE(TestFiles::below(base).empty()) << name;
        EXPECT_FALSE(fs::exists(base / "escape.json"));
    }
}

TEST_F(HubApiTest, UnsafeRepositoryNamesAreRefused) {
    const auto hub = client();
    // Refused are empty names or parts, dot-dot parts, more than two parts, absolute paths and
    // spaces. One part, or an owner and a name, is accepted below.
    for (const std::string name : {"", "..", "../x", "a/b/c", "a/..", "/abs", "a b", "a/"}) {
        EXPECT_THROW(hub.localRepoLocation(name), HubError) << name;
    }
    EXPECT_NO_THROW(hub.localRepoLocation("openai/whisper-tiny.en"));
    EXPECT_NO_THROW(hub.localRepoLocation("gpt2"));
}

TEST_F(HubApiTest, InterruptedDownloadLeavesNoCompleteLookingFile) {
    // The server announces 50000 bytes and closes the connection after 20000.
    server.addFile(repo, "broken.bin", std::string(50'000, 'b'), 20'000);
    const auto hub = client();
    EXPECT_THROW(hub.snapshot(repo, {"broken.bin"}), HubError);
    // No file of any name may remain, not even a partial one.
    EXPECT_TRUE(TestFiles::below(base).empty());
}

TEST_F(HubApiTest, MissingRepositoryIsAnHttpError) {
    try {
        client().getFilenames("fendral/absent", {"*"});
        FAIL();
    } catch (const HubError& error) {
        EXPECT_EQ(error.errorCase(), HubError::Case::httpStatus);
        EXPECT_NE(error.description().find("404"), std::string::npos);
    }
}

TEST_F(HubApiTest, TokenIsSentAsBearerAndNeverLogged) {
    const std::string token = "hf_SecretTokenValue42";
    HubSettings settings;
    settings.downloadBase = base;
    settings.endpoint = server.endpoint();
    settings.token = token;
    settings.log = [this](const std::string& line) { logLines.push_back(line); };
    // One request that succeeds and one that fails, so the log lines of both outcomes are searched
    // for the token.
    HubApi(settings).snapshot(repo, {"config.json"});
    EXPECT_THROW(HubApi(settings).getFilenames("fendral/absent", {"*"}), HubError);

    ASSERT_FALSE(server.requests().empty());
    for (const auto& request : server.requests()) EXPECT_EQ(request.authorization, "Bearer " + token) << request.path;
    ASSERT_FALSE(logLines.empty());
    for (const auto& line : logLines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST_F(HubApiTest, TokenTravelsOnlyOverHttpsOrToThisMachine) {
    HubSettings settings;
    settings.token = "hf_SecretTokenValue42";
    // The second host merely begins with the loopback address; comparing text prefixes would take
    // it for this machine.
    for (const std::string endpoint : {"http://hub.example.com", "http://127.0.0.1.example.com", "ftp://hub.example.com"}) {
        settings.endpoint = endpoint;
        try {
            // The constructor itself must refuse, before a request could carry the token. The
            // message must not repeat the token either.
            HubApi hub(settings);
            ADD_FAILURE() << endpoint;
        } catch (const HubError& error) {
            EXPECT_EQ(error.errorCase(), HubError::Case::insecureEndpoint) << endpoint;
            EXPECT_EQ(error.description().find(*settings.token), std::string::npos);
        }
    }
    for (const std::string endpoint : {"https://huggingface.co", "http://127.0.0.1:8080", "http://localhost"}) {
        settings.endpoint = endpoint;
        EXPECT_NO_THROW(HubApi{settings}) << endpoint;
    }
    // Without a token there is nothing to protect, and the same plain HTTP endpoint is accepted.
    settings.token.reset();
    settings.endpoint = "http://hub.example.com";
    EXPECT_NO_THROW(HubApi{settings});
}

TEST_F(HubApiTest, ConcurrentSnapshotsOfOneRepositoryAgree) {
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int worker = 0; worker < 3; ++worker) {
        workers.emplace_back([&] {
            // Each worker has its own HubApi, so they share only the folder and the server. No log
            // is set, because logLines has no lock.
            HubSettings settings;
            settings.downloadBase = base;
            settings.endpoint = server.endpoint();
            try {
                HubApi(settings).snapshot(repo, {"tokenizer.json", "tiny/*"});
            } catch (const HubError&) {
                ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures, 0);
    const auto folder = client().localRepoLocation(repo);
    EXPECT_EQ(TestFiles::read(folder / "tokenizer.json"), std::string(100'000, 't'));
    // The exact list also shows that the racing downloads left no extra files that a listing would
    // pick up.
    EXPECT_EQ(client(true).getFilenames(repo, {"*"}),
              (std::vector<std::string>{"tiny/model.json", "tiny/weights/weights.bin", "tokenizer.json"}));
}

TEST_F(HubApiTest, DefaultDownloadBaseIsInTheUserCaches) {
    EXPECT_EQ(HubApi(HubSettings{}).downloadBase(), userCachesFolder() / "huggingface");
}

}  // namespace
