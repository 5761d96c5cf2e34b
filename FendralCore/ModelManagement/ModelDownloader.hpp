#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FendralCore/ModelManagement/ModelDownloadConfig.hpp"
#include "FendralCore/ModelManagement/ModelInfo.hpp"
#include "FendralCore/Models/ModelState.hpp"
#include "Platform/Hub/DownloadProgress.hpp"
#include "Platform/Hub/HubApi.hpp"

namespace FendralCore {

// Resolves model files and repository files of one configured repository: first in a local model
// folder, then in the local hub cache, and downloads only when allowed. Immutable; its operations
// may run concurrently, each with its own hub client. Subclasses may replace any operation;
// resolveModelPath goes through resolveModel.
class ModelDownloader {
public:
    using StateObserver = std::function<void(ModelState)>;
    using ProgressCallback = Platform::Hub::ProgressHandler;
    using OptionalFolder = std::optional<std::filesystem::path>;

    explicit ModelDownloader(ModelDownloadConfig config);
    ModelDownloader(std::string endpoint, std::string repoName, std::optional<std::string> modelToken,
                    std::string revision, bool useBackgroundSession);
    virtual ~ModelDownloader() = default;

    const ModelDownloadConfig& config() const { return config_; }

    // The snapshot folder holding the files of the model's download pattern.
    virtual std::filesystem::path downloadModel(const ModelInfo& modelInfo, const OptionalFolder& downloadBase = {},
                                                std::optional<bool> useOfflineMode = {}) const;

    // The location of model file `name`: in the model folder, else in the cache, else downloaded
    // when `download` allows. The observer hears downloading and downloaded.
    virtual std::filesystem::path resolveModel(const std::string& name, const ModelInfo& modelInfo,
                                               const OptionalFolder& modelFolder = {},
                                               const OptionalFolder& downloadBase = {}, bool download = true,
                                               const StateObserver& modelStateCallback = {}) const;
    std::string resolveModelPath(const std::string& name, const ModelInfo& modelInfo,
                                 const OptionalFolder& modelFolder = {}, const OptionalFolder& downloadBase = {},
                                 bool download = true, const StateObserver& modelStateCallback = {}) const;

    // The local copy of the repository once every pattern is present there, downloading what is
    // missing when `download` allows.
    virtual std::filesystem::path resolveRepo(const std::vector<std::string>& patterns,
                                              const OptionalFolder& downloadBase = {}, bool download = true,
                                              const ProgressCallback& progressCallback = {}) const;

    virtual std::vector<std::string> fetchFilenames(const std::vector<std::string>& patterns,
                                                    const OptionalFolder& downloadBase = {}) const;
    virtual std::filesystem::path localRepoLocation(const OptionalFolder& downloadBase = {}) const;
    virtual std::optional<std::filesystem::path> modelURLIfExists(const std::filesystem::path& folder,
                                                                  const std::string& name) const;

private:
    OptionalFolder effectiveDownloadBase(const OptionalFolder& downloadBase) const;
    Platform::Hub::HubApi hubClient(const OptionalFolder& downloadBase, std::optional<bool> offline = {}) const;
    bool isPresentLocally(const std::filesystem::path& local, const std::string& pattern) const;

    ModelDownloadConfig config_;
};

}  // namespace FendralCore
