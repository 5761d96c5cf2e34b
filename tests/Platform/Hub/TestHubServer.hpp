#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A small hub on 127.0.0.1 for tests, one connection at a time. It answers as the hub does: the
// revision listing (/api/models/<repo>/revision/<rev>), the recursive tree listing with each file's
// size, git blob id and LFS SHA-256, and /resolve/ requests with ranges. Each repository has one
// commit, a hash of its files, so changing a file makes a new commit.
class TestHubServer {
public:
    // How HEAD requests on /resolve/ are answered.
    enum class HeadStyle {
        packageCache,  // 200 with the blob's etag and length, as the package cache here does
        redirecting,   // LFS files: 302 to storage with X-Linked-Etag and X-Linked-Size, as the public hub does
    };
    struct File {
        std::string content;
        bool lfs = false;
        // Close the connection after this many bytes of a GET, for this many GETs.
        std::size_t breakAfter = 0;
        int breaksLeft = 0;
        bool ignoresRange = false;              // answers a range with the whole file
        std::optional<std::string> served{};    // bytes sent instead of `content`, which the listing describes
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
        std::string range;
    };

    TestHubServer();
    ~TestHubServer();
    TestHubServer(const TestHubServer&) = delete;
    TestHubServer& operator=(const TestHubServer&) = delete;

    std::string endpoint() const;
    void addFile(const std::string& repo, const std::string& name, std::string content);
    void addLfsFile(const std::string& repo, const std::string& name, std::string content);
    // Adds the file, or changes how it is served.
    void addFile(const std::string& repo, const std::string& name, File file);
    // A file whose transfers break off after `breakAfter` bytes, every time.
    void addBrokenFile(const std::string& repo, const std::string& name, std::string content, std::size_t breakAfter);
    // A name that appears in the listings without being served.
    void addListedName(const std::string& repo, const std::string& name);
    // Every request for the repository gets this answer.
    void refuse(const std::string& repo, Answer answer);
    void setHeadStyle(HeadStyle style);
    void disableTreeListing();
    // Splits the tree listing into pages of this many entries, linked as the hub links them.
    void setTreePageSize(std::size_t entries);

    std::string commit(const std::string& repo) const;
    // The blob name the listing gives the file: its SHA-256 when LFS, else its git blob id.
    std::string etag(const std::string& repo, const std::string& name) const;
    std::vector<Request> requests() const;
    std::size_t fileRequestCount() const;  // GETs of /resolve/ and storage

private:
    void serve();
    void handle(int connection);
    Answer respond(const Request& request, int connection);
    Answer revisionListing(const std::string& repo, const std::string& revision) const;
    Answer treeListing(const std::string& repo, const std::string& query) const;
    Answer fileAnswer(const Request& request, const std::string& repo, const std::string& name, int connection);
    std::string commitLocked(const std::string& repo) const;
    std::string etagLocked(const File& file) const;

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, File>> files_;
    std::map<std::string, std::vector<std::string>> listedNames_;
    std::map<std::string, Answer> refusals_;
    HeadStyle headStyle_ = HeadStyle::packageCache;
    bool treeListing_ = true;
    std::size_t treePageSize_ = 0;
    std::vector<Request> requests_;
    std::thread thread_;
};
