/*
 * Resolves a revision to a commit, brings the matching files into the cache as blobs and links
 * them into that commit's snapshot folder. The network path of snapshot runs listRevision, the
 * glob filter, addFileFacts, fetchBlobs, the links and last the ref, and the later steps rely on
 * what the earlier ones filled in. When offline, or when the first listing gets no answer,
 * cachedSnapshotHolding serves the request from the cache or throws. The constructor completes the
 * settings once, which is why their optionals are dereferenced elsewhere without a test.
 */
#include "Platform/Hub/HubApi.hpp"

#include <simdjson.h>

#include <algorithm>
#include <map>

#include "Platform/Hub/BlobFetcher.hpp"
#include "Platform/Hub/Glob.hpp"
#include "Platform/Hub/HubAnswer.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/RepoCache.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace fs = std::filesystem;

namespace Platform::Hub {

// One revision's files, filled in two stages: listRevision sets the commit, names and URLs, and
// addFileFacts adds sizes and etags. Between the two, snapshot drops the files that match no glob,
// so facts are sought only for the wanted ones.
struct HubApi::Listing {
    std::string commit;
    std::vector<RemoteFile> files;
};

namespace {

bool isLoopback(const std::string& endpoint) {
    for (const std::string host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (endpoint.starts_with(host) && (endpoint.size() == host.size() || endpoint[host.size()] == ':' ||
                                           endpoint[host.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool carriesTokenSafely(const std::string& endpoint) { return endpoint.starts_with("https://") || isLoopback(endpoint); }

// The caller's settings over the environment's. A token the caller gives for an endpoint without
// HTTPS is refused; one that only the environment holds is simply not sent there.
HubSettings completed(HubSettings given) {
    auto environment = HubSettings::fromEnvironment();
    // fromEnvironment sets an endpoint in each case, so the dereference holds. Trailing slashes go
    // because URLs are built as endpoint + "/..." and nextPage compares against that same prefix.
    auto endpoint = given.endpoint.value_or(*environment.endpoint);
    while (endpoint.ends_with('/')) endpoint.pop_back();
    given.endpoint = endpoint;
    if (!carriesTokenSafely(endpoint)) {
        // A bearer token over plain HTTP would cross the network readable by anyone on the way.
        if (given.token) {
            throw HubError(HubError::Case::insecureEndpoint,
                           "Refusing to send an access token to " + endpoint + " without HTTPS");
        }
        // Cleared before the merge below, which would otherwise fill the caller's absent token
        // from the environment.
        environment.token.reset();
    }
    return given.completedFrom(environment);
}

// The values are matched by position, so their order must follow the fields of HttpOptions. The
// download timeout becomes the stall timeout: it bounds a pause between bytes, not the length of a
// whole download.
HttpOptions httpOptions(const HubSettings& settings) {
    return {settings.token, settings.caBundle, settings.connectTimeout, *settings.metadataTimeout,
            *settings.downloadTimeout};
}

std::vector<std::string> matching(std::vector<std::string> names, const std::vector<std::string>& globs) {
    std::erase_if(names, [&](const std::string& name) { return !globMatchesAny(globs, name); });
    std::sort(names.begin(), names.end());
    return names;
}

bool isLiteral(const std::string& glob) { return glob.find_first_of("*?[") == std::string::npos; }

// Absent when the header is missing, is no number or overflows; stoll reports the last two by
// throwing. A file of unknown size counts as 0 bytes in the progress totals.
std::optional<std::int64_t> sizeFromHeader(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    try {
        return std::stoll(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An etag as the clients name blobs by it: without the weak marker and the quotes.
std::optional<std::string> normalisedEtag(std::optional<std::string> etag) {
    // For example W/"abc" becomes abc. A value of nothing but quotes ends up empty and counts as
    // no etag.
    if (!etag) return std::nullopt;
    if (etag->starts_with("W/")) etag->erase(0, 2);
    std::erase(*etag, '"');
    if (etag->empty()) return std::nullopt;
    return etag;
}

// The next page of a paginated listing, from a Link header; only one on the hub's own address.
std::optional<std::string> nextPage(const HttpResponse& response, const std::string& endpoint) {
    const auto link = response.header("link");
    if (!link) return std::nullopt;
    const auto rel = link->find("rel=\"next\"");
    if (rel == std::string::npos) return std::nullopt;
    // The URL stands in angle brackets before its rel, so the search runs backwards from rel to
    // the nearest '<'. In <A>; rel="prev", <B>; rel="next" this finds B. A '>' that lies beyond
    // rel means the brackets do not belong to this entry.
    const auto open = link->rfind('<', rel);
    const auto close = link->find('>', open);
    if (open == std::string::npos || close == std::string::npos || close > rel) return std::nullopt;
    auto url = link->substr(open + 1, close - open - 1);
    // The next request carries the token to whatever host its URL names, so a link that leaves the
    // endpoint ends the listing instead. The added "/" keeps a host that merely begins with the
    // endpoint's text from matching.
    if (!url.starts_with(endpoint + "/")) return std::nullopt;
    return url;
}

// Runs `parse` on the document and turns a simdjson error, from the parsing or from a missing or
// mistyped member read inside `parse`, into invalidResponse. A HubError thrown by `parse` passes
// through unchanged. The parser dies on return, so `parse` must copy out what it keeps and return
// no element or string_view.
template <typename Parse>
auto parsedJson(const std::string& body, const std::string& what, Parse parse) {
    try {
        simdjson::dom::parser parser;
        return parse(parser.parse(simdjson::padded_string(body)));
    } catch (const simdjson::simdjson_error& error) {
        throw HubError(HubError::Case::invalidResponse, "Unexpected answer for " + what + ": " + error.what());
    }
}

}  // namespace

// http_ is built from the completed settings_, so settings_ must stay declared before http_ in the
// class: members are initialised in the order of declaration.
HubApi::HubApi(HubSettings settings) : settings_(completed(std::move(settings))), http_(httpOptions(settings_)) {}

fs::path HubApi::repoCacheFolder(std::string_view repoId) const { return RepoCache(cacheFolder(), repoId).folder(); }

std::optional<fs::path> HubApi::cachedSnapshot(std::string_view repoId, std::string_view revision) const {
    return RepoCache(cacheFolder(), repoId).snapshot(revision);
}

// The returned path need not exist: for a commit hash that is not cached it is the place where the
// snapshot would go.
fs::path HubApi::localRepoLocation(std::string_view repoId, std::string_view revision) const {
    const RepoCache cache(cacheFolder(), repoId);
    if (auto snapshot = cache.snapshot(revision)) return *snapshot;
    if (isCommitHash(revision)) return cache.snapshotFolder(revision);
    return cache.folder();
}

std::vector<std::string> HubApi::getFilenames(std::string_view repoId, const std::vector<std::string>& globs,
                                              std::string_view revision) const {
    checkRepoId(repoId);
    // Offline, a repository that is not cached gives an empty list, where snapshot would throw.
    if (isOffline()) {
        const auto snapshot = cachedSnapshot(repoId, revision);
        return snapshot ? matching(RepoCache::filesIn(*snapshot), globs) : std::vector<std::string>{};
    }
    log("Listing files of " + std::string(repoId) + " at " + std::string(revision));
    std::vector<std::string> names;
    for (const auto& file : listRevision(repoId, revision).files) names.push_back(file.name);
    return matching(std::move(names), globs);
}

fs::path HubApi::snapshot(std::string_view repoId, const std::vector<std::string>& globs, std::string_view revision,
                          const ProgressHandler& progress) const {
    if (isOffline()) {
        return cachedSnapshotHolding(repoId, globs, revision, HubError::Case::offlineUnavailable, "Offline mode is on");
    }
    Listing listing;
    try {
        listing = listRevision(repoId, revision);
    } catch (const HubError& error) {
        // Only a hub that gives no answer is replaced by the cache; a 401, a 404 or a malformed
        // listing is passed on. A connection lost in the later steps is not caught here either.
        if (error.errorCase() != HubError::Case::network) throw;
        log(error.description());
        return cachedSnapshotHolding(repoId, globs, revision, HubError::Case::network, error.description());
    }
    const RepoCache cache(cacheFolder(), repoId);
    const auto folder = cache.snapshotFolder(listing.commit);
    // Done before addFileFacts, which keeps pointers into this vector and may send one request for
    // each file that is left.
    std::erase_if(listing.files, [&](const RemoteFile& file) { return !globMatchesAny(globs, file.name); });
    // Every listed name is checked before anything is written.
    for (const auto& file : listing.files) pathInside(folder, file.name);
    addFileFacts(repoId, listing);
    fetchBlobs(cache, repoId, listing.files, progress);
    // Links only once every blob is in: an interrupted snapshot leaves no folder that looks complete.
    for (const auto& file : listing.files) cache.link(listing.commit, file.name, *file.etag);
    // Written last, so that the ref names a commit whose files are already linked. A revision that
    // is itself the commit hash needs no ref.
    if (revision != listing.commit) cache.writeRef(revision, listing.commit);
    return folder;
}

// Files already cached count as done before the first progress call: with three files and one
// cached, the handler first sees 1 of 3. `missing` points into `files`, which must stay unchanged
// until the loop ends. An exception from a fetch ends the loop, and blobs fetched before it are
// found by isCached on the next run.
void HubApi::fetchBlobs(const RepoCache& cache, std::string_view repoId, const std::vector<RemoteFile>& files,
                        const ProgressHandler& progress) const {
    const BlobFetcher fetcher(http_, cache, std::string(repoId), endpoint(), [this](const std::string& line) { log(line); });
    DownloadProgress state;
    state.totalFiles = files.size();
    std::vector<const RemoteFile*> missing;
    for (const auto& file : files) {
        state.totalBytes += file.size.value_or(0);
        if (fetcher.isCached(file)) {
            state.completedBytes += file.size.value_or(0);
            ++state.completedFiles;
        } else {
            missing.push_back(&file);
        }
    }
    if (progress) progress(state);
    // The cache folder is tagged only when something is about to be downloaded.
    if (!missing.empty()) tagCacheFolder(cacheFolder());
    for (const auto* file : missing) {
        fetcher.fetch(*file, state, progress);
        ++state.completedFiles;
        if (progress) progress(state);
    }
}

HubApi::Listing HubApi::listRevision(std::string_view repoId, std::string_view revision) const {
    checkRepoId(repoId);
    // The revision may be a branch name with characters that have a meaning in a URL, hence the
    // encoding.
    const auto url = endpoint() + "/api/models/" + std::string(repoId) + "/revision/" + percentEncoded(revision, false);
    const auto what = std::string(repoId) + " at " + std::string(revision);
    const auto response = getChecked(url, what);
    return parsedJson(response.body, what, [&](simdjson::dom::element answer) {
        Listing listing;
        listing.commit = std::string(answer["sha"].get_string().value());
        // The commit becomes a folder name and part of later URLs, so anything but a commit hash
        // is refused before it is used.
        if (!isCommitHash(listing.commit)) {
            throw HubError(HubError::Case::invalidResponse,
                           "The hub named \"" + listing.commit + "\" as the commit of " + what);
        }
        for (const auto sibling : answer["siblings"].get_array()) {
            auto name = std::string(sibling["rfilename"].get_string().value());
            // The URL names the resolved commit, not the revision asked for. If a branch moves
            // during the download, the files still all come from one commit.
            listing.files.push_back({name, fileUrl(repoId, listing.commit, name), std::nullopt, std::nullopt});
        }
        return listing;
    });
}

// Reads sizes and etags from the paged tree listing, then asks by HEAD for each file that still
// has no etag. On return every file has an etag, which snapshot dereferences when it links; a size
// may still be absent.
void HubApi::addFileFacts(std::string_view repoId, Listing& listing) const {
    if (listing.files.empty()) return;
    std::map<std::string, RemoteFile*> byName;
    // The pointers hold because the vector neither grows nor shrinks while this map is in use.
    for (auto& file : listing.files) byName[file.name] = &file;
    const auto what = "the file list of " + std::string(repoId) + " at " + listing.commit;
    std::optional<std::string> url = endpoint() + "/api/models/" + std::string(repoId) + "/tree/" + listing.commit + "?recursive=true";
    while (url) {
        HttpResponse response;
        try {
            response = getChecked(*url, what);
        } catch (const HubError& error) {
            // A hub without the tree listing still states each file's facts when asked for the file.
            if (error.errorCase() != HubError::Case::notFound) throw;
            log("No tree listing (" + error.description() + "); asking for each file");
            break;
        }
        parsedJson(response.body, what, [&](simdjson::dom::element answer) {
            for (const auto entry : answer.get_array()) {
                if (entry["type"].get_string().value() != "file") continue;
                const auto found = byName.find(std::string(entry["path"].get_string().value()));
                // The tree lists the whole repository, while the listing holds only the files that
                // matched the globs.
                if (found == byName.end()) continue;
                auto& file = *found->second;
                file.size = entry["size"].get_int64().value();
                std::string_view lfsOid;
                // A file in large-file storage has two ids here. The one under lfs wins, and the
                // entry's own oid serves only when there is none.
                if (entry.at_pointer("/lfs/oid").get(lfsOid) == simdjson::SUCCESS) file.etag = std::string(lfsOid);
                else file.etag = std::string(entry["oid"].get_string().value());
            }
            return 0;
        });
        url = nextPage(response, endpoint());
    }
    for (auto& file : listing.files) {
        // Covers a hub without the tree listing, a page that broke off with a 404 and files the
        // tree did not mention.
        if (!file.etag) file = describeByHead(repoId, listing.commit, file.name);
    }
}

RemoteFile HubApi::describeByHead(std::string_view repoId, const std::string& commit, const std::string& name) const {
    RemoteFile file{name, fileUrl(repoId, commit, name), std::nullopt, std::nullopt};
    const auto what = name + " of " + std::string(repoId) + " at " + commit;
    HttpResponse response;
    try {
        response = http_.head(file.url);
    } catch (const HubError& error) {
        throw HubError(HubError::Case::network, "Cannot reach the hub at " + endpoint() + " (" + error.description() + ")");
    }
    // A redirect is a valid answer here, and checkAnswer would throw for it, so only 400 and above
    // go there.
    if (response.status >= 400) checkAnswer(response, {endpoint(), what, http_.sendsToken()});
    // Large files redirect to storage; the hub then names their facts in X-Linked-* headers.
    file.etag = normalisedEtag(response.header("x-linked-etag"));
    file.size = sizeFromHeader(response.header("x-linked-size"));
    // On a redirect, etag and content-length would describe the redirect answer and not the file,
    // so they are read only from a direct answer.
    if (response.status < 300) {
        if (!file.etag) file.etag = normalisedEtag(response.header("etag"));
        if (!file.size) file.size = sizeFromHeader(response.header("content-length"));
    }
    if (!file.etag) throw HubError(HubError::Case::invalidResponse, "The hub names no etag for " + what);
    RepoCache(cacheFolder(), repoId).blob(*file.etag);  // refuses an etag that is no plain file name
    return file;
}

// Globs without a wildcard must each be present by name; the others need only leave at least one
// match in total. With config.json and *.bin asked for and only config.json cached, the snapshot
// is accepted, as the cache cannot tell whether the repository has any .bin file.
fs::path HubApi::cachedSnapshotHolding(std::string_view repoId, const std::vector<std::string>& globs,
                                       std::string_view revision, HubError::Case failure,
                                       const std::string& why) const {
    const auto snapshot = cachedSnapshot(repoId, revision);
    const auto place = " the cache at " + repoCacheFolder(repoId).string();
    if (!snapshot) {
        throw HubError(failure, why + ", and" + place + " holds no snapshot of " +
                                                               std::string(repoId) + " at " + std::string(revision));
    }
    const auto files = RepoCache::filesIn(*snapshot);
    std::string lacking;
    for (const auto& glob : globs) {
        // binary_search needs the names from filesIn in ascending order.
        if (isLiteral(glob) && !std::binary_search(files.begin(), files.end(), glob)) lacking += " " + glob;
    }
    if (lacking.empty() && matching(files, globs).empty()) lacking = " any file matching the patterns";
    if (!lacking.empty()) {
        throw HubError(failure, why + ", and the cached snapshot " + snapshot->string() +
                                                               " lacks" + lacking);
    }
    log("Using the cached snapshot " + snapshot->string());
    return *snapshot;
}

std::string HubApi::fileUrl(std::string_view repoId, std::string_view revision, const std::string& name) const {
    return endpoint() + "/" + std::string(repoId) + "/resolve/" + percentEncoded(revision, false) + "/" +
           percentEncoded(name, true);
}

// Any failure to get an answer becomes the network case, which is what snapshot looks for before
// it falls back to the cache. An answer with an error status keeps the case checkAnswer gives it.
HttpResponse HubApi::getChecked(const std::string& url, const std::string& what) const {
    HttpResponse response;
    try {
        response = http_.get(url);
    } catch (const HubError& error) {
        throw HubError(HubError::Case::network, "Cannot reach the hub at " + endpoint() + " (" + error.description() + ")");
    }
    checkAnswer(response, {endpoint(), what, http_.sendsToken()});
    return response;
}

void HubApi::log(const std::string& message) const {
    if (settings_.log) settings_.log(message);
}

}  // namespace Platform::Hub
