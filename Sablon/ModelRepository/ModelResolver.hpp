#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Hub/DownloadProgress.hpp"
#include "Platform/Hub/HubApi.hpp"
#include "Platform/Hub/HubSettings.hpp"
#include "Sablon/ModelRepository/ModelReference.hpp"

namespace Sablon {

// What a resolution tells its caller while it runs, on the calling thread.
struct ResolutionObserver {
    Platform::Hub::ProgressHandler downloadProgress{};
    // The repository or folder being converted; then the seconds the conversion took.
    std::function<void(const std::string& model)> conversionStarted{};
    std::function<void(double seconds)> conversionFinished{};
};

// $XDG_CACHE_HOME/sablon/checkpoints when that is absolute, else ~/.cache/sablon/checkpoints.
std::filesystem::path defaultCheckpointCache();

struct ModelResolverSettings {
    // What it leaves absent comes from the environment, as the hub's clients take it.
    Platform::Hub::HubSettings hub{};
    // Where the conversions of local checkpoint folders are kept.
    std::filesystem::path checkpointCache = defaultCheckpointCache();
};

// Turns a model reference into a model folder. A hub repository's checkpoint is downloaded into the
// hub cache (only the files conversion needs) and converted once, in half precision, into
// <repository cache>/sablon/<name>-<commit>-float16, beside the download; a cached snapshot is used without
// touching the network. A local checkpoint converts once into the checkpoint cache, keyed by its path
// and its files' sizes and times. Conversions are written whole or not at all: an interrupted one
// leaves nothing the next run would take for a model, and the next run converts again.
class ModelResolver {
public:
    explicit ModelResolver(ModelResolverSettings settings = {}, ResolutionObserver observer = {});

    // Throws ModelUnavailable, in one line naming the model.
    std::filesystem::path resolve(const ModelReference& reference) const;

    // The converted folder of a hub repository when it is cached, found without the network.
    std::optional<std::filesystem::path> cachedModelFolder(const std::string& repoId) const;

private:
    std::filesystem::path resolveRepository(const std::string& repoId) const;
    std::filesystem::path resolveCheckpointFolder(const std::filesystem::path& folder) const;
    // The snapshot folder with the files conversion needs, fetched after config.json says Whisper.
    std::filesystem::path download(const Platform::Hub::HubApi& hub, const std::string& repoId) const;
    std::filesystem::path convertOnce(const std::filesystem::path& checkpoint, const std::filesystem::path& target,
                                      const std::string& model) const;

    ModelResolverSettings settings_;
    ResolutionObserver observer_;
};

}  // namespace Sablon
