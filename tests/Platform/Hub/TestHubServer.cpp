/*
 * Serves in-memory repositories over HTTP on the loopback address from one background thread, so
 * that client code can be tested over real sockets. For each connection, serve accepts it, handle
 * reads and records the request, and respond picks the answer by its path. An answer with status 0
 * means that the bytes have already been written to the connection. Tests change files and
 * switches from their own thread, so this state is guarded by one mutex, and the methods ending in
 * Locked expect their caller to hold it. Commits and etags are computed from the current files at
 * each use, so a change shows up in the next request.
 */
#include "TestHubServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "Platform/Hub/ContentDigest.hpp"

using Platform::Hub::ContentDigest;
using Platform::Hub::DigestKind;

namespace {

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has hung
// up into an error return, where a SIGPIPE would end the whole test process; the rest of the data
// is then dropped.
void sendAll(int connection, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const auto written = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) return;
        sent += static_cast<std::size_t>(written);
    }
}

// Turns "a%20b" into "a b". A % with fewer than two characters after it is copied as it stands,
// and so is a plus sign.
std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(index + 1, 2), nullptr, 16));
            index += 2;
        } else {
            decoded += text[index];
        }
    }
    return decoded;
}

// Escapes quotes and backslashes, which is enough for names without control characters.
std::string jsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"' || character == '\\') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

// A git blob id hashes the length ahead of the content, so the size has to be given before the
// first byte.
std::string digest(DigestKind kind, const std::string& content) {
    ContentDigest hash(kind, static_cast<std::int64_t>(content.size()));
    hash.add(content);
    return hash.finish();
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        default: return "Status";
    }
}

// The length is passed separately from the body so that a HEAD answer can state a size without
// sending it, and a broken transfer can promise more than it delivers. Each connection carries a
// single answer, hence Connection: close.
std::string head(const TestHubServer::Answer& answer, std::size_t contentLength) {
    std::ostringstream text;
    text << "HTTP/1.1 " << answer.status << " " << reason(answer.status) << "\r\n";
    for (const auto& [name, value] : answer.headers) text << name << ": " << value << "\r\n";
    text << "Content-Length: " << contentLength << "\r\nConnection: close\r\n\r\n";
    return text.str();
}

// Missing repositories, revisions and entries all give 404; the X-Error-Code header is what tells
// them apart.
TestHubServer::Answer notFound(const std::string& code, const std::string& message) {
    return {404, message, {{"X-Error-Code", code}, {"X-Error-Message", message}}};
}

// Adds the content type to the headers passed in, such as the Link header of a tree page.
TestHubServer::Answer json(const std::string& body, std::map<std::string, std::string> headers = {}) {
    headers["Content-Type"] = "application/json";
    return {200, body, std::move(headers)};
}

// The value of a query parameter, or empty.
std::string parameter(const std::string& query, const std::string& name) {
    // Comparing with name and "=" together keeps a longer parameter name from matching. For
    // "recursive=true&cursor=2", asking for "cursor" gives "2". The value is not percent-decoded.
    std::istringstream pairs(query);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    }
    return {};
}

}  // namespace

TestHubServer::TestHubServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so test processes running side by side do not
    // collide. getsockname then writes the chosen port back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test hub server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener at once and endpoint() reads port_
    // without a lock.
    thread_ = std::thread([this] { serve(); });
}

// The thread must have ended before the listener is closed, or it could poll a closed descriptor.
// The join waits for the connection in progress and at most one poll interval.
TestHubServer::~TestHubServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string TestHubServer::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestHubServer::addFile(const std::string& repo, const std::string& name, std::string content) {
    addFile(repo, name, File{.content = std::move(content)});
}

void TestHubServer::addLfsFile(const std::string& repo, const std::string& name, std::string content) {
    addFile(repo, name, File{.content = std::move(content), .lfs = true});
}

// The first file also makes the repository exist. Adding a name again replaces the file but lists
// the name only once; new content then gives a new etag and a new commit.
void TestHubServer::addFile(const std::string& repo, const std::string& name, File file) {
    const std::lock_guard lock(mutex_);
    auto& names = listedNames_[repo];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    files_[repo][name] = std::move(file);
}

void TestHubServer::addBrokenFile(const std::string& repo, const std::string& name, std::string content,
                                  std::size_t breakAfter) {
    // The count is simply large enough that a test does not use it up, as each GET takes one off.
    addFile(repo, name, File{.content = std::move(content), .breakAfter = breakAfter, .breaksLeft = 1'000'000});
}

// The name goes into the revision listing and changes the commit, but not into files_, from which
// the tree listing and /resolve/ are answered. It is not checked for duplicates.
void TestHubServer::addListedName(const std::string& repo, const std::string& name) {
    const std::lock_guard lock(mutex_);
    listedNames_[repo].push_back(name);
}

// Looked up before the repository itself, so it also works for a repository that was never added.
void TestHubServer::refuse(const std::string& repo, Answer answer) {
    const std::lock_guard lock(mutex_);
    refusals_[repo] = std::move(answer);
}

void TestHubServer::setHeadStyle(HeadStyle style) {
    const std::lock_guard lock(mutex_);
    headStyle_ = style;
}

void TestHubServer::disableTreeListing() {
    const std::lock_guard lock(mutex_);
    treeListing_ = false;
}

// 0, the initial value, puts all entries on one page.
void TestHubServer::setTreePageSize(std::size_t entries) {
    const std::lock_guard lock(mutex_);
    treePageSize_ = entries;
}

std::string TestHubServer::commit(const std::string& repo) const {
    const std::lock_guard lock(mutex_);
    return commitLocked(repo);
}

// Returns the bare hash, without the quotes of the ETag header. An unknown repository or name
// throws std::out_of_range.
std::string TestHubServer::etag(const std::string& repo, const std::string& name) const {
    const std::lock_guard lock(mutex_);
    return etagLocked(files_.at(repo).at(name));
}

std::vector<TestHubServer::Request> TestHubServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Takes no lock itself, since requests() locks the mutex and returns a copy. A redirected download
// counts twice if the client follows it: once for /resolve/ and once for /storage/.
std::size_t TestHubServer::fileRequestCount() const {
    std::size_t count = 0;
    for (const auto& request : requests()) {
        count += request.method == "GET" && (request.path.find("/resolve/") != std::string::npos ||
                                              request.path.starts_with("/storage/"));
    }
    return count;
}

// Hashes the repository name, the listed names in the order they were added, and each file's etag.
// Replacement bytes in `served` are not part of it, so setting them leaves the commit as it was.
std::string TestHubServer::commitLocked(const std::string& repo) const {
    std::string state = repo;
    if (const auto names = listedNames_.find(repo); names != listedNames_.end()) {
        for (const auto& name : names->second) state += "\n" + name;
    }
    if (const auto files = files_.find(repo); files != files_.end()) {
        for (const auto& [name, file] : files->second) state += "\n" + name + " " + etagLocked(file);
    }
    return digest(DigestKind::gitBlobSha1, state);
}

// Hashes `content` even when `served` is set, so a client that verifies its download finds a
// mismatch.
std::string TestHubServer::etagLocked(const File& file) const {
    return digest(file.lfs ? DigestKind::sha256 : DigestKind::gitBlobSha1, file.content);
}

void TestHubServer::serve() {
    while (!stopping_) {
        pollfd descriptor{listener_, POLLIN, 0};
        // The 20 ms limit lets the loop look at stopping_ regularly; waiting in accept alone would
        // block the destructor's join until another client connected.
        if (::poll(&descriptor, 1, 20) <= 0) continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        handle(connection);
        ::close(connection);
    }
}

void TestHubServer::handle(int connection) {
    std::string text;
    char buffer[4096];
    // The request head can arrive in several pieces, so reading goes on until the blank line that
    // ends it. A client that closes earlier gets no answer and is not recorded.
    while (text.find("\r\n\r\n") == std::string::npos) {
        const auto received = ::recv(connection, buffer, sizeof(buffer), 0);
        if (received <= 0) return;
        text.append(buffer, static_cast<std::size_t>(received));
    }
    std::istringstream lines(text.substr(0, text.find("\r\n\r\n")));
    Request request;
    std::string line;
    std::getline(lines, line);
    std::istringstream(line) >> request.method >> request.path;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Header names are matched exactly as written here, including case; 15 and 7 are the
        // lengths of the two prefixes.
        if (line.starts_with("Authorization: ")) request.authorization = line.substr(15);
        if (line.starts_with("Range: ")) request.range = line.substr(7);
    }
    {
        // Recorded before answering, so a test that has its response also finds the request in
        // requests(). The block releases the mutex before respond locks it again, as a std::mutex
        // cannot be locked twice by one thread.
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const auto answer = respond(request, connection);
    if (answer.status == 0) return;  // already sent
    sendAll(connection, head(answer, answer.body.size()) + (request.method == "HEAD" ? "" : answer.body));
}

TestHubServer::Answer TestHubServer::respond(const Request& request, int connection) {
    // Held until the answer is ready, including what fileAnswer sends itself. Code called from
    // here must therefore use commitLocked and etagLocked, not commit() and etag(), which would
    // deadlock.
    const std::lock_guard lock(mutex_);
    const auto query = request.path.find('?');
    const auto path = request.path.substr(0, query);
    const auto queryText = query == std::string::npos ? std::string() : request.path.substr(query + 1);
    const std::string api = "/api/models/";
    if (path.starts_with(api)) {
        // Searching for the route word allows repository names with a slash:
        // "/api/models/org/name/tree/main" gives the repository "org/name" and the revision
        // "main".
        for (const std::string kind : {"/revision/", "/tree/"}) {
            const auto at = path.find(kind);
            if (at == std::string::npos) continue;
            const auto repo = path.substr(api.size(), at - api.size());
            if (const auto refusal = refusals_.find(repo); refusal != refusals_.end()) return refusal->second;
            if (!listedNames_.count(repo)) return notFound("RepoNotFound", "Repository not found");
            const auto revision = percentDecoded(path.substr(at + kind.size()));
            // The tree listing describes the current files whatever revision is asked for; only
            // the revision listing checks it.
            return kind == "/tree/" ? treeListing(repo, queryText) : revisionListing(repo, revision);
        }
        return notFound("EntryNotFound", "Unknown API route");
    }
    if (path.starts_with("/storage/")) {
        const auto etag = path.substr(9);
        // A storage path names no repository, so all files are searched for the hash. Where
        // several have the same content, the first one found decides how it is served.
        for (auto& [repo, files] : files_) {
            for (auto& [name, file] : files) {
                if (etagLocked(file) == etag) return fileAnswer(request, repo, name, connection);
            }
        }
        return notFound("EntryNotFound", "No such blob");
    }
    const auto resolve = path.find("/resolve/");
    if (resolve == std::string::npos) return notFound("EntryNotFound", "Unknown route");
    const auto repo = path.substr(1, resolve - 1);
    if (const auto refusal = refusals_.find(repo); refusal != refusals_.end()) return refusal->second;
    // Only the first slash after the revision separates, so file names may contain folders. In
    // "/org/name/resolve/main/dir/a.txt", resolve is 9 and afterRevision is 22, which gives the
    // revision "main" (22 - 9 - 9 = 4 characters) and the name "dir/a.txt".
    const auto afterRevision = path.find('/', resolve + 9);
    const auto revision = path.substr(resolve + 9, afterRevision - resolve - 9);
    const auto name = percentDecoded(path.substr(afterRevision + 1));
    const auto repoFiles = files_.find(repo);
    if (repoFiles == files_.end()) return notFound("RepoNotFound", "Repository not found");
    if (revision != "main" && revision != commitLocked(repo)) return notFound("RevisionNotFound", "Invalid rev id: " + revision);
    if (!repoFiles->second.count(name)) return notFound("EntryNotFound", "Entry not found");
    const auto& file = repoFiles->second.at(name);
    const auto etag = etagLocked(file);
    // Applies to GET as well as HEAD. The X-Linked headers give the hash and size of the file
    // itself, so a client can learn them without following the redirect.
    if (headStyle_ == HeadStyle::redirecting && file.lfs) {
        return {302,
                {},
                {{"Location", endpoint() + "/storage/" + etag},
                 {"X-Linked-Etag", "\"" + etag + "\""},
                 {"X-Linked-Size", std::to_string(file.content.size())},
                 {"X-Repo-Commit", commitLocked(repo)}}};
    }
    return fileAnswer(request, repo, name, connection);
}

TestHubServer::Answer TestHubServer::revisionListing(const std::string& repo, const std::string& revision) const {
    const auto commit = commitLocked(repo);
    // Only the current commit is known: once a file changes, the previous hash gives
    // RevisionNotFound.
    if (revision != "main" && revision != commit) return notFound("RevisionNotFound", "Invalid rev id: " + revision);
    std::ostringstream body;
    body << "{\"id\":" << jsonQuoted(repo) << ",\"sha\":\"" << commit << "\",\"siblings\":[";
    const char* separator = "";
    // at() relies on respond having checked that the repository is listed.
    for (const auto& name : listedNames_.at(repo)) {
        body << separator << "{\"rfilename\":" << jsonQuoted(name) << "}";
        separator = ",";
    }
    body << "]}";
    return json(body.str());
}

TestHubServer::Answer TestHubServer::treeListing(const std::string& repo, const std::string& query) const {
    if (!treeListing_) return notFound("EntryNotFound", "Not Found");
    std::vector<std::string> entries;
    const auto files = files_.find(repo);
    if (files != files_.end()) {
        for (const auto& [name, file] : files->second) {
            std::ostringstream entry;
            // For an LFS file this oid is made from the name and does not match the content, much
            // as git's own id covers the pointer file. The SHA-256 of the content is under "lfs".
            entry << "{\"type\":\"file\",\"oid\":\"" << digest(DigestKind::gitBlobSha1, file.lfs ? "pointer:" + name : file.content)
                  << "\",\"size\":" << file.content.size();
            if (file.lfs) {
                entry << ",\"lfs\":{\"oid\":\"" << etagLocked(file) << "\",\"size\":" << file.content.size()
                      << ",\"pointerSize\":134}";
            }
            entry << ",\"path\":" << jsonQuoted(name) << "}";
            entries.push_back(entry.str());
        }
    }
    const auto cursor = parameter(query, "cursor");
    // The cursor is the index of the page's first entry. With five entries and a page size of 2,
    // the pages start at 0, 2 and 4; the first two carry a Link header, and the last does not
    // because 4 + 2 is not below 5. A cursor past the end gives an empty list.
    const std::size_t first = cursor.empty() ? 0 : std::stoul(cursor);
    const std::size_t count = treePageSize_ == 0 ? entries.size() : treePageSize_;
    std::string body = "[";
    for (std::size_t index = first; index < std::min(entries.size(), first + count); ++index) {
        body += (index == first ? "" : ",") + entries[index];
    }
    body += "]";
    std::map<std::string, std::string> headers;
    if (first + count < entries.size()) {
        headers["Link"] = "<" + endpoint() + "/api/models/" + repo + "/tree/" + commitLocked(repo) +
                          "?recursive=true&cursor=" + std::to_string(first + count) + ">; rel=\"next\"";
    }
    return json(body, std::move(headers));
}

TestHubServer::Answer TestHubServer::fileAnswer(const Request& request, const std::string& repo, const std::string& name,
                                                int connection) {
    // Not const, because breaksLeft is counted down below.
    auto& file = files_.at(repo).at(name);
    const auto& bytes = file.served ? *file.served : file.content;
    Answer answer{200, bytes, {{"ETag", "\"" + etagLocked(file) + "\""}, {"X-Repo-Commit", commitLocked(repo)},
                               {"Accept-Ranges", "bytes"}}};
    if (request.method == "HEAD") {
        // The length a HEAD states is the listed file's, whatever is served.
        sendAll(connection, head(answer, file.content.size()));
        // Status 0 keeps handle from sending a second head, which would state the length of the
        // served bytes.
        return {0, {}, {}};
    }
    if (request.range.starts_with("bytes=") && !file.ignoresRange) {
        // Parsing stops at the dash, so "bytes=4-" gives 4, and an end position would be ignored.
        // For ten bytes the answer is 206 with "bytes 4-9/10" and the last six bytes.
        const auto from = std::stoul(request.range.substr(6));
        // A client that already has the whole file and asks to continue at its end gets 416, with
        // the full size in Content-Range.
        if (from >= bytes.size()) return {416, {}, {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}};
        answer.status = 206;
        answer.headers["Content-Range"] =
            "bytes " + std::to_string(from) + "-" + std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size());
        answer.body = bytes.substr(from);
    }
    // Comes after the range is applied, so breakAfter counts from the start of the requested part.
    // With ten bytes, breakAfter 4 and breaksLeft 1, the first GET announces ten bytes and
    // delivers four; a second one with "bytes=4-" gets the other six. HEAD and 416 answers return
    // earlier and use up no break.
    if (file.breaksLeft > 0) {
        --file.breaksLeft;
        sendAll(connection, head(answer, answer.body.size()) + answer.body.substr(0, file.breakAfter));
        return {0, {}, {}};
    }
    return answer;
}
