/*
 * Turns a model reference into a folder holding a converted model, converting as little as
 * possible. A hub repository goes from its cached snapshot to the folder converted from it, then
 * to a conversion of that snapshot, and only then to the network. A local checkpoint skips the hub
 * and is found again by a hash of its path and file metadata. Both routes end in convertOnce,
 * where a file lock and a second look at the target keep processes from repeating one another's
 * work. Hub and checkpoint errors met on the way are translated into ModelUnavailable.
 */
#include "Sablon/ModelRepository/ModelResolver.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "Platform/Hub/HubApi.hpp"
#include "Platform/Hub/HubError.hpp"
#include "Sablon/ModelConversion/CheckpointConversion.hpp"
#include "Sablon/ModelConversion/CheckpointError.hpp"
#include "Sablon/ModelConversion/HuggingFaceCheckpoint.hpp"
#include "Sablon/ModelConversion/NotWhisperCheckpoint.hpp"
#include "Sablon/ModelRepository/ModelHubDefaults.hpp"
#include "Sablon/ModelRepository/ModelUnavailable.hpp"

namespace Sablon {
namespace {

namespace fs = std::filesystem;
using Platform::Hub::HubError;
using Case = ModelUnavailable::Case;

// Conversions are kept in the engine's default precision; int8 and bfloat16 are chosen at load.
constexpr std::string_view precisionKey = "float16";

constexpr const char* configName = "config.json";
// Optional: fetched when the repository lists it, and its absence neither refuses a repository nor
// makes a cached snapshot incomplete.
constexpr const char* generationConfigName = "generation_config.json";
// Both are required. Other functions use indexes 0 and 1 directly, so a name added here must be
// added there too.
constexpr const char* tokenizerNames[] = {"tokenizer.json", "tokenizer_config.json"};

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
// Symbolic links are followed, so a link to a regular file counts.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Holds an exclusive lock on a file for its lifetime, so that two processes converting one model
// take turns: the second finds the first one's folder.
class ConversionLock {
public:
    // O_CLOEXEC keeps a child program from inheriting the descriptor, which would hold the lock
    // after this object is gone. Each object opens the file anew, and flock belongs to the open
    // file, so two threads of one process exclude each other as well.
    explicit ConversionLock(const fs::path& file) : descriptor_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (descriptor_ < 0) {
            throw ModelUnavailable(Case::failed, "Cannot create " + file.string() + ": " + std::strerror(errno));
        }
        // A signal can interrupt the blocking wait; EINTR means wait again.
        while (::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the lock. The file itself stays: if it were deleted, a
    // waiter could get the lock on the deleted file while a newcomer locks a fresh one of the same
    // name.
    ~ConversionLock() { ::close(descriptor_); }
    ConversionLock(const ConversionLock&) = delete;
    ConversionLock& operator=(const ConversionLock&) = delete;

private:
    int descriptor_;
};

// A dot, the folder's name and the suffix: a file beside the folder that listings pass over.
std::string hiddenName(const fs::path& folder, std::string_view suffix) {
    // For the folder "base-ab12-float16" and the suffix ".lock" this gives
    // ".base-ab12-float16.lock".
    std::string name(1, '.');
    name += folder.filename().string();
    name += suffix;
    return name;
}

// What an interrupted conversion left beside its target: the scratch folder it was writing.
void removeLeftovers(const fs::path& target) {
    // Call this only while holding the target's lock, or it would delete the scratch folder of a
    // conversion still running. The prefix contains the target's whole name, so scratch folders of
    // other targets stay.
    const auto prefix = hiddenName(target, ".converting-");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix)) fs::remove_all(entry.path(), error);
    }
}

// The single file is enough by itself; otherwise the index must be there with each shard it names.
// An index that cannot be read counts as no weights, so the resolver downloads instead of failing
// on it.
bool holdsWeights(const fs::path& folder) {
    if (isFile(folder / ModelConversion::singleWeightsName)) return true;
    const auto index = folder / ModelConversion::shardIndexName;
    if (!isFile(index)) return false;
    try {
        const auto shards = ModelConversion::shardFiles(index);
        return std::all_of(shards.begin(), shards.end(), isFile);
    } catch (const std::exception&) {
        return false;
    }
}

// A cached snapshot may be partial, since download fetches the configuration, the small files and
// the weights in separate steps. Only a snapshot that passes here is converted without asking the
// hub.
bool holdsCheckpoint(const fs::path& folder) {
    return isFile(folder / configName) && isFile(folder / tokenizerNames[0]) && isFile(folder / tokenizerNames[1]) &&
           holdsWeights(folder);
}

bool listed(const std::set<std::string>& names, const std::string& name) { return names.contains(name); }

[[noreturn]] void refuseLayout(const std::string& repoId, const std::string& reason) {
    throw ModelUnavailable(Case::notWhisper, repoId + " is not a Whisper checkpoint in the Transformers layout: " + reason);
}

// Refuses, before the weights are fetched, a Whisper repository that cannot be converted.
void requireCheckpointFiles(const std::set<std::string>& names, const std::string& repoId) {
    if (!listed(names, ModelConversion::singleWeightsName) && !listed(names, ModelConversion::shardIndexName)) {
        refuseLayout(repoId, listed(names, "pytorch_model.bin")
                                 ? "it has only PyTorch weights (pytorch_model.bin), no model.safetensors"
                                 : "it has no model.safetensors");
    }
    for (const auto* name : tokenizerNames) {
        if (!listed(names, name)) refuseLayout(repoId, "it has no " + std::string(name));
    }
}

std::string hexadecimal(std::uint64_t value) {
    // Sixteen digits and the terminating zero. Padding keeps the width fixed: 255 becomes
    // "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A local checkpoint is the same while its path and its files' sizes and modification times are.
std::uint64_t identityOf(const fs::path& folder) {
    // 64-bit FNV-1a: each byte is xored in, then the hash is multiplied, wrapping on overflow.
    // Changing any of this changes the folder names, so existing conversions would no longer be
    // found.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](std::string_view text) {
        for (const auto character : text) {
            hash ^= static_cast<unsigned char>(character);
            hash *= 0x100000001b3ULL;
        }
        // Ends each text with a byte that UTF-8 never contains, so "12" then "3" hashes
        // differently from "1" then "23".
        hash ^= 0xff;
        hash *= 0x100000001b3ULL;
    };
    mix(folder.string());
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) entries.push_back(entry);
    // Directory order is unspecified; without sorting, the same folder could hash differently from
    // one run to the next.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        // Only JSON and safetensors files directly in the folder count, so editing a readme does
        // not cause a new conversion.
        if (!entry.is_regular_file(error) || !(name.ends_with(".json") || name.ends_with(".safetensors"))) continue;
        mix(name);
        mix(std::to_string(entry.file_size(error)));
        // Contents are not read, which keeps the check quick for large weights. The price is that
        // merely touching a file gives a new key and so a new conversion.
        mix(std::to_string(fs::last_write_time(entry.path(), error).time_since_epoch().count()));
    }
    return hash;
}

// Beside the download, keyed by the snapshot's commit and the precision. The repository's name leads,
// since a model folder's name is what orvane reports as its model.
fs::path convertedFolder(const Platform::Hub::HubApi& hub, const std::string& repoId, const fs::path& snapshot) {
    // "openai/whisper-base" gives "whisper-base". Without a slash, find returns npos, and npos + 1
    // wraps to 0, which keeps the whole name.
    const auto name = repoId.substr(repoId.find('/') + 1);
    return hub.repoCacheFolder(repoId) / "sablon" /
           (name + "-" + snapshot.filename().string() + "-" + std::string(precisionKey));
}

// Returns the exception for the caller to throw. Offline mode and an unreachable network share one
// case but advise different remedies; refusals by the hub keep its own words.
ModelUnavailable unavailable(const HubError& error, const std::string& repoId, const fs::path& cache) {
    const auto notCached = "Model " + repoId + " is not in the cache (" + cache.string() + ")";
    switch (error.errorCase()) {
    case HubError::Case::offlineUnavailable:
        return {Case::offline, notCached + " and the hub is offline: download it once while online, for example with "
                                            "`sablon download " + repoId + "`"};
    case HubError::Case::network:
        return {Case::offline, notCached + " and the hub cannot be reached (" + error.what() +
                                   "): connect to the network, or set HF_ENDPOINT to a hub this machine reaches"};
    case HubError::Case::unauthorized:
    case HubError::Case::forbidden:
    case HubError::Case::notFound:
        // The hub's answer names the repository and what the hub said.
        return {Case::notServed, error.what()};
    default:
        return {Case::failed, "Cannot download " + repoId + ": " + error.what()};
    }
}

}  // namespace

fs::path defaultCheckpointCache() {
    fs::path caches = fs::temp_directory_path();
    // An empty or relative XDG_CACHE_HOME is passed over in favour of HOME. The temporary folder
    // remains only when neither can be used.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && fs::path(xdg).is_absolute()) {
        caches = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        caches = fs::path(home) / ".cache";
    }
    return caches / "sablon" / "checkpoints";
}

ModelResolver::ModelResolver(ModelResolverSettings settings, ResolutionObserver observer)
    : settings_(std::move(settings)), observer_(std::move(observer)) {}

fs::path ModelResolver::resolve(const ModelReference& reference) const {
    switch (reference.kind) {
    case ModelReference::Kind::modelFolder:
        return reference.folder;
    case ModelReference::Kind::checkpointFolder:
        return resolveCheckpointFolder(reference.folder);
    case ModelReference::Kind::hubRepository:
        break;
    }
    return resolveRepository(reference.repoId);
}

// Empty both when no snapshot is cached and when one is cached but not yet converted; it never
// starts a conversion.
std::optional<fs::path> ModelResolver::cachedModelFolder(const std::string& repoId) const {
    const Platform::Hub::HubApi hub(settings_.hub);
    const auto snapshot = hub.cachedSnapshot(repoId, modelRevision);
    if (!snapshot) return std::nullopt;
    auto folder = convertedFolder(hub, repoId, *snapshot);
    if (!isFolder(folder)) return std::nullopt;
    return folder;
}

fs::path ModelResolver::resolveRepository(const std::string& repoId) const {
    const Platform::Hub::HubApi hub(settings_.hub);
    if (const auto snapshot = hub.cachedSnapshot(repoId, modelRevision)) {
        const auto converted = convertedFolder(hub, repoId, *snapshot);
        // Checked before the snapshot's own files, so a finished conversion is still used when the
        // downloaded weights have been deleted.
        if (isFolder(converted)) return converted;
        if (holdsCheckpoint(*snapshot)) return convertOnce(*snapshot, converted, repoId);
    }
    try {
        const auto snapshot = download(hub, repoId);
        // The target is worked out again from the snapshot just downloaded, because its commit may
        // differ from that of the cached one above.
        return convertOnce(snapshot, convertedFolder(hub, repoId, snapshot), repoId);
    } catch (const HubError& error) {
        // ModelUnavailable thrown by download or convertOnce matches neither handler and reaches
        // the caller unchanged.
        throw unavailable(error, repoId, hub.repoCacheFolder(repoId));
    } catch (const ModelConversion::CheckpointError& error) {
        // config.json or the shard index, read before the weights are fetched.
        throw ModelUnavailable(Case::failed, "Cannot use " + repoId + ": " + error.what());
    }
}

fs::path ModelResolver::download(const Platform::Hub::HubApi& hub, const std::string& repoId) const {
    // Thrown as a hub error so that resolveRepository words it like the other hub failures, with
    // the advice to download once while online.
    if (hub.isOffline()) throw HubError(HubError::Case::offlineUnavailable, "Offline mode is on");
    const auto all = hub.getFilenames(repoId, {"*"}, modelRevision);
    const std::set<std::string> names(all.begin(), all.end());
    if (!listed(names, configName)) refuseLayout(repoId, "it has no config.json");

    // config.json first: it tells whether anything else is worth fetching.
    const auto configured = hub.snapshot(repoId, {configName}, modelRevision);
    try {
        ModelConversion::requireWhisperConfig(configured / configName, repoId);
    } catch (const ModelConversion::NotWhisperCheckpoint& error) {
        throw ModelUnavailable(Case::notWhisper, error.what());
    }
    // Comes after the configuration check, so a repository of another kind is reported as such and
    // not as one lacking files.
    requireCheckpointFiles(names, repoId);
    // The small files come before the weights because the shard index must be on disk before the
    // shards' names are known.
    std::vector<std::string> small;
    for (const auto* name :
         {generationConfigName, tokenizerNames[0], tokenizerNames[1], ModelConversion::shardIndexName}) {
        if (listed(names, name)) small.emplace_back(name);
    }
    const auto snapshot = hub.snapshot(repoId, small, modelRevision);
    std::vector<std::string> weights;
    // When both forms are listed the single file wins, the same preference as in holdsWeights, and
    // the shards are not fetched.
    if (listed(names, ModelConversion::singleWeightsName)) {
        weights.emplace_back(ModelConversion::singleWeightsName);
    } else {
        for (const auto& shard : ModelConversion::shardFiles(snapshot / ModelConversion::shardIndexName)) {
            weights.push_back(shard.filename().string());
        }
    }
    // Only this step reports progress. The conversion reads the configuration and tokenizer from
    // the folder returned here, so the three snapshot calls must use the same revision.
    return hub.snapshot(repoId, weights, modelRevision, observer_.downloadProgress);
}

fs::path ModelResolver::resolveCheckpointFolder(const fs::path& folder) const {
    std::error_code error;
    // Resolves links, relative parts and a trailing slash, so different spellings of one folder
    // share one conversion. If that fails, the path is used as given.
    const auto canonical = fs::canonical(folder, error);
    const auto& path = error ? folder : canonical;
    const auto target = settings_.checkpointCache / (path.filename().string() + "-" + hexadecimal(identityOf(path)) +
                                                     "-" + std::string(precisionKey));
    if (isFolder(target)) return target;
    return convertOnce(path, target, path.string());
}

fs::path ModelResolver::convertOnce(const fs::path& checkpoint, const fs::path& target, const std::string& model) const {
    std::error_code error;
    // The lock file lives in this folder, so it must exist before the lock is taken.
    fs::create_directories(target.parent_path(), error);
    if (error) throw ModelUnavailable(Case::failed, "Cannot create " + target.parent_path().string() + ": " + error.message());
    const ConversionLock lock(target.parent_path() / hiddenName(target, ".lock"));
    // Looked up again under the lock: another process may have finished this conversion while this
    // one waited.
    if (isFolder(target)) return target;
    removeLeftovers(target);
    if (observer_.conversionStarted) observer_.conversionStarted(model);
    // Started after the lock is held, so the reported seconds leave out time spent waiting for
    // another process.
    const auto start = std::chrono::steady_clock::now();
    try {
        ModelConversion::convertCheckpoint(ModelConversion::HuggingFaceCheckpoint::read(checkpoint), target, {});
    } catch (const ModelConversion::NotWhisperCheckpoint& notWhisper) {
        // Keeps its own case and message; other failures become "failed" with the model named in
        // front.
        throw ModelUnavailable(Case::notWhisper, notWhisper.what());
    } catch (const std::exception& failure) {
        throw ModelUnavailable(Case::failed, "Cannot convert " + model + ": " + failure.what());
    }
    // Reached only on success: after a failure the observer has heard of a start but hears of no
    // finish.
    if (observer_.conversionFinished) {
        observer_.conversionFinished(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return target;
}

}  // namespace Sablon
