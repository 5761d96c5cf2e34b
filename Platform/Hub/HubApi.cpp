#include "Platform/Hub/HubApi.hpp"

#include <simdjson.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>

#include "Platform/Hub/Glob.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Platform/Hub/RepoPaths.hpp"

namespace fs = std::filesystem;

namespace Platform::Hub {

struct HubApi::RemoteFile {
    std::string name;
    std::string url;
    std::optional<std::string> etag;
    std::optional<std::int64_t> size;
};

namespace {

void checkStatus(const HttpResponse& response, const std::string& url) {
    if (response.status >= 200 && response.status < 300) return;
    std::string message = "The hub answered " + std::to_string(response.status) + " for " + url;
    // What the hub says about it, kept to one line.
    const auto reason = response.body.substr(0, std::min(response.body.find_first_of("\r\n"), std::size_t{200}));
    if (!reason.empty()) message += ": " + reason;
    throw HubError(HubError::Case::httpStatus, message);
}

std::vector<std::string> listedFilenames(const std::string& json, const std::string& url) {
    try {
        simdjson::dom::parser parser;
        const simdjson::padded_string padded(json);
        std::vector<std::string> names;
        for (const auto sibling : parser.parse(padded)["siblings"].get_array()) {
            names.emplace_back(sibling["rfilename"].get_string().value());
        }
        return names;
    } catch (const simdjson::simdjson_error& error) {
        throw HubError(HubError::Case::invalidResponse, "Unexpected file listing from " + url + ": " + error.what());
    }
}

std::optional<std::int64_t> sizeFromHeader(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    try {
        return std::stoll(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> matching(std::vector<std::string> names, const std::vector<std::string>& globs) {
    std::erase_if(names, [&](const std::string& name) { return !globMatchesAny(globs, name); });
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a partial download unless it was completed and moved into place.
class PartialFile {
public:
    explicit PartialFile(fs::path path) : path_(std::move(path)) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        std::error_code ignored;
        if (!committed_) fs::remove(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    void commit(const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::rename(path_, target);
        committed_ = true;
    }

private:
    fs::path path_;
    bool committed_ = false;
};

std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

bool isLoopback(const std::string& endpoint) {
    for (const std::string host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (endpoint.starts_with(host) && (endpoint.size() == host.size() || endpoint[host.size()] == ':' ||
                                           endpoint[host.size()] == '/')) {
            return true;
        }
    }
    return false;
}

fs::path metadataFolder(const fs::path& repoFolder) { return repoFolder / metadataFolderName / "download"; }

std::optional<std::string> storedEtag(const fs::path& repoFolder, const std::string& name) {
    std::ifstream metadata(pathInside(metadataFolder(repoFolder), name + ".metadata"));
    std::string etag;
    if (!std::getline(metadata, etag) || etag.empty()) return std::nullopt;
    return etag;
}

bool isUpToDate(const fs::path& repoFolder, const std::string& name, const std::optional<std::string>& etag,
                std::optional<std::int64_t> size) {
    std::error_code error;
    const auto target = pathInside(repoFolder, name);
    if (!fs::is_regular_file(target, error)) return false;
    if (size && static_cast<std::int64_t>(fs::file_size(target, error)) != *size) return false;
    return etag && storedEtag(repoFolder, name) == etag;
}

}  // namespace

HubApi::HubApi(HubSettings settings)
    : settings_(std::move(settings)),
      downloadBase_(settings_.downloadBase.value_or(userCachesFolder() / "huggingface")),
      http_(settings_.token) {
    while (settings_.endpoint.ends_with('/')) settings_.endpoint.pop_back();
    // A bearer token over plain HTTP would cross the network readable by anyone on the way.
    if (settings_.token && !settings_.endpoint.starts_with("https://") && !isLoopback(settings_.endpoint)) {
        throw HubError(HubError::Case::insecureEndpoint,
                       "Refusing to send an access token to " + settings_.endpoint + " without HTTPS");
    }
}

fs::path HubApi::localRepoLocation(std::string_view repoId) const {
    checkRepoId(repoId);
    return downloadBase_ / "models" / fs::path(std::string(repoId));
}

fs::path HubApi::repoCacheFolder(std::string_view repoId) const {
    checkRepoId(repoId);
    std::string name = "models--" + std::string(repoId);
    for (auto at = name.find('/'); at != std::string::npos; at = name.find('/')) name.replace(at, 1, "--");
    return downloadBase_ / name;
}

std::optional<fs::path> HubApi::cachedSnapshot(std::string_view repoId, std::string_view) const {
    const auto folder = localRepoLocation(repoId);
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::vector<std::string> HubApi::getFilenames(std::string_view repoId, const std::vector<std::string>& globs,
                                              std::string_view revision) const {
    checkRepoId(repoId);
    if (settings_.offline) return localFilenames(repoId, globs);
    const auto url = settings_.endpoint + "/api/models/" + std::string(repoId) + "/revision/" + percentEncoded(revision, false);
    log("Listing files of " + std::string(repoId) + " at " + std::string(revision));
    const auto response = http_.get(url);
    checkStatus(response, url);
    return matching(listedFilenames(response.body, url), globs);
}

fs::path HubApi::snapshot(std::string_view repoId, const std::vector<std::string>& globs, std::string_view revision,
                          const ProgressHandler& progress) const {
    const auto repoFolder = localRepoLocation(repoId);
    if (settings_.offline) {
        if (localFilenames(repoId, globs).empty()) {
            throw HubError(HubError::Case::offlineUnavailable,
                           "Offline, and no local files of " + std::string(repoId) + " match the requested patterns");
        }
        return repoFolder;
    }
    const auto names = getFilenames(repoId, globs, revision);
    // Every listed name is checked before anything is written.
    for (const auto& name : names) pathInside(repoFolder, name);

    std::vector<RemoteFile> files;
    DownloadProgress state;
    state.totalFiles = names.size();
    for (const auto& name : names) {
        files.push_back(describeRemoteFile(repoId, revision, name));
        state.totalBytes += files.back().size.value_or(0);
    }
    if (progress) progress(state);
    for (const auto& file : files) {
        if (isUpToDate(repoFolder, file.name, file.etag, file.size)) {
            log("Keeping cached " + file.name);
            state.completedBytes += file.size.value_or(0);
        } else {
            downloadFile(repoFolder, file, state, progress);
        }
        ++state.completedFiles;
        if (progress) progress(state);
    }
    return repoFolder;
}

std::vector<std::string> HubApi::localFilenames(std::string_view repoId, const std::vector<std::string>& globs) const {
    const auto repoFolder = localRepoLocation(repoId);
    std::vector<std::string> names;
    std::error_code error;
    fs::recursive_directory_iterator entries(repoFolder, error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (entries.depth() == 0 && entries->path().filename() == metadataFolderName) {
            entries.disable_recursion_pending();
            continue;
        }
        std::error_code typeError;
        if (entries->is_regular_file(typeError)) names.push_back(entries->path().lexically_relative(repoFolder).generic_string());
    }
    return matching(std::move(names), globs);
}

HubApi::RemoteFile HubApi::describeRemoteFile(std::string_view repoId, std::string_view revision,
                                              const std::string& name) const {
    RemoteFile file{name,
                    settings_.endpoint + "/" + std::string(repoId) + "/resolve/" + percentEncoded(revision, false) + "/" +
                        percentEncoded(name, true),
                    std::nullopt, std::nullopt};
    const auto response = http_.head(file.url);
    if (response.status >= 400) checkStatus(response, file.url);
    // Large files redirect to storage; the hub then names their facts in X-Linked-* headers.
    file.etag = response.header("x-linked-etag");
    if (!file.etag) file.etag = response.header("etag");
    file.size = sizeFromHeader(response.header("x-linked-size"));
    if (!file.size && response.status < 300) file.size = sizeFromHeader(response.header("content-length"));
    return file;
}

void HubApi::downloadFile(const fs::path& repoFolder, const RemoteFile& file, DownloadProgress& progress,
                          const ProgressHandler& handler) const {
    const auto target = pathInside(repoFolder, file.name);
    // Each transfer writes its own partial file, so that concurrent snapshots of one repository
    // cannot interleave their bytes; the last complete one is moved into place.
    PartialFile partial(pathInside(metadataFolder(repoFolder), file.name + "." + uniqueSuffix() + ".incomplete"));
    log("Downloading " + file.url);
    std::int64_t received = 0;
    try {
        fs::create_directories(partial.path().parent_path());
        std::ofstream sink(partial.path(), std::ios::binary | std::ios::trunc);
        if (!sink) throw HubError(HubError::Case::fileSystem, "Cannot write " + partial.path().string());
        const auto response = http_.download(file.url, sink, [&](std::size_t bytes) {
            received += static_cast<std::int64_t>(bytes);
            progress.completedBytes += static_cast<std::int64_t>(bytes);
            if (handler) handler(progress);
        });
        sink.close();
        checkStatus(response, file.url);
        const auto announced = file.size ? file.size : sizeFromHeader(response.header("content-length"));
        if (!sink || (announced && received != *announced)) {
            throw HubError(HubError::Case::incompleteDownload,
                           "Download of " + file.name + " ended after " + std::to_string(received) + " of " +
                               std::to_string(announced.value_or(received)) + " bytes");
        }
        partial.commit(target);
        std::ofstream metadata(pathInside(metadataFolder(repoFolder), file.name + ".metadata"), std::ios::trunc);
        metadata << file.etag.value_or("") << '\n';
    } catch (const fs::filesystem_error& error) {
        throw HubError(HubError::Case::fileSystem, "Cannot store " + file.name + ": " + error.what());
    }
}

void HubApi::log(const std::string& message) const {
    if (settings_.log) settings_.log(message);
}

}  // namespace Platform::Hub
