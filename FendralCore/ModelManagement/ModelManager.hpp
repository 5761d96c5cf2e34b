#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FendralCore/ModelManagement/LoadModelsCoordinator.hpp"
#include "FendralCore/ModelManagement/ModelDownloader.hpp"
#include "FendralCore/ModelManagement/ModelLoader.hpp"
#include "FendralCore/Models/ModelState.hpp"

namespace FendralCore {

// Drives a set of models through download, prewarm, load and unload with a pluggable loader.
// Concurrent ensureModelsLoaded() calls share one load; the other operations must not run
// concurrently with each other.
class ModelManager {
public:
    using StateCallback = std::function<void(ModelState oldState, ModelState newState)>;

    ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<const ModelDownloader> downloader,
                 std::string loggerName = "ModelManager");

    ModelState modelState() const { return modelState_.load(); }
    void setModelStateCallback(StateCallback callback) { modelStateCallback_ = std::move(callback); }
    const std::optional<std::filesystem::path>& modelPath() const { return modelPath_; }
    std::optional<std::filesystem::path> modelFolder() const;
    bool isLoaded() const { return modelState() == ModelState::loaded; }
    bool isAvailable() const;

    void downloadModels(const ModelDownloader::ProgressCallback& progressCallback = {});
    void prewarmModels();
    void loadModels();
    void unloadModels();
    void ensureModelsLoaded();

private:
    // Loads through the loader, prewarming or for real, and moves the state along.
    void runLoader(const std::filesystem::path& path, bool prewarm);
    void setModelState(ModelState state);
    std::filesystem::path requireModelPath() const;
    std::string prefixed(const std::string& message) const;

    std::atomic<ModelState> modelState_{ModelState::unloaded};
    StateCallback modelStateCallback_;
    std::optional<std::filesystem::path> modelPath_;
    std::shared_ptr<const ModelDownloader> downloader_;
    std::shared_ptr<ModelLoader> loader_;
    std::string loggerName_;
    LoadModelsCoordinator coordinator_;
};

}  // namespace FendralCore
