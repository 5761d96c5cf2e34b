/*
 * Runs a state machine around the loader: an operation checks the current state, sets a busy
 * state, calls the loader and then sets the resulting state. When downloading or loading throws a
 * std::exception, the state falls back to unloaded and the exception goes on to the caller.
 * Prewarming and loading start a download themselves if the state is unloaded, then work on the
 * path that the download left in modelPath_. Only the state is atomic; the path and the callback
 * are plain members.
 */
#include "FendralCore/ModelManagement/ModelManager.hpp"

#include "FendralCore/Errors/FendralCoreError.hpp"
#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {

ModelManager::ModelManager(std::shared_ptr<ModelLoader> loader, std::shared_ptr<const ModelDownloader> downloader,
                           std::string loggerName)
    : downloader_(std::move(downloader)), loader_(std::move(loader)), loggerName_(std::move(loggerName)) {}

std::optional<std::filesystem::path> ModelManager::modelFolder() const {
    if (auto folder = loader_->modelFolder()) return std::filesystem::path(*folder);
    return std::nullopt;
}

bool ModelManager::isAvailable() const {
    const auto state = modelState();
    return state == ModelState::loading || state == ModelState::loaded || state == ModelState::downloaded;
}

void ModelManager::downloadModels(const ModelDownloader::ProgressCallback& progressCallback) {
    // Any state but unloaded ends the call, busy ones included, so returning does not by itself
    // mean that the files are there.
    if (modelState() != ModelState::unloaded) {
        Logging::debug(prefixed("Models already downloaded (state: " + std::string(description(modelState())) +
                                "), skipping download"));
        return;
    }
    // A configured folder is taken as it is: the state goes straight to downloaded, without
    // passing through downloading or calling the loader's download.
    if (const auto folder = modelFolder()) {
        modelPath_ = folder;
        Logging::debug(prefixed("modelFolder is set, skipping download"));
        setModelState(ModelState::downloaded);
        return;
    }
    Logging::info(prefixed("Starting download process..."));
    setModelState(ModelState::downloading);
    try {
        modelPath_ = std::filesystem::path(loader_->download(*downloader_, progressCallback));
    } catch (const std::exception& error) {
        // Without this reset the state would stay at downloading, and the check at the top would
        // turn every later attempt into a no-op.
        setModelState(ModelState::unloaded);
        Logging::error(prefixed("Failed to download models: " + std::string(error.what())));
        throw;
    }
    setModelState(ModelState::downloaded);
    Logging::info(prefixed("Models downloaded to " + modelPath_->string()));
}

void ModelManager::prewarmModels() {
    if (modelState() == ModelState::unloaded) downloadModels();
    const auto path = requireModelPath();
    const auto state = modelState();
    if (state == ModelState::prewarmed) {
        Logging::debug(prefixed("Models already prewarmed, skipping"));
        return;
    }
    // Loaded models end up here too: prewarming is accepted only between download and load.
    if (state != ModelState::downloaded) {
        throw FendralCoreError::invalidConfiguration("Cannot prewarm in state: " + std::string(description(state)));
    }
    runLoader(path, true);
}

void ModelManager::loadModels() {
    if (modelState() == ModelState::unloaded) downloadModels();
    const auto path = requireModelPath();
    const auto state = modelState();
    if (state == ModelState::loaded) {
        Logging::debug(prefixed("Models already loaded, skipping"));
        return;
    }
    // Prewarming is optional, and prewarmed models still need this real load, so both states lead
    // on to the loader.
    if (state != ModelState::prewarmed && state != ModelState::downloaded) {
        throw FendralCoreError::invalidConfiguration("Cannot load in state: " + std::string(description(state)));
    }
    runLoader(path, false);
}

void ModelManager::unloadModels() {
    const auto state = modelState();
    // Models that are merely downloaded have nothing to unload and keep their state. modelPath_
    // survives an unload, but the next load passes through downloadModels again because the state
    // is then unloaded.
    if (state != ModelState::loaded && state != ModelState::prewarmed) return;
    setModelState(ModelState::unloading);
    loader_->unload();
    setModelState(ModelState::unloaded);
}

void ModelManager::ensureModelsLoaded() {
    if (isLoaded()) return;
    coordinator_.run([this] {
        // Checked again because another load may have finished between the first check, made
        // outside the coordinator, and the start of this task.
        if (isLoaded()) return;
        downloadModels();
        loadModels();
    });
}

void ModelManager::runLoader(const std::filesystem::path& path, bool prewarm) {
    setModelState(prewarm ? ModelState::prewarming : ModelState::loading);
    try {
        loader_->load(path.string(), prewarm);
    } catch (const std::exception& error) {
        // A failed load drops back to unloaded rather than downloaded, so the next attempt repeats
        // the download step before loading.
        setModelState(ModelState::unloaded);
        Logging::error(
            prefixed(std::string(prewarm ? "Failed to prewarm models: " : "Failed to load models: ") + error.what()));
        throw;
    }
    setModelState(prewarm ? ModelState::prewarmed : ModelState::loaded);
    Logging::info(prefixed(prewarm ? "Models prewarmed successfully" : "Models loaded successfully"));
}

void ModelManager::setModelState(ModelState state) {
    // The exchange yields the old state and stores the new one in one step. The callback runs on
    // the calling thread, after the change, and is not called when the state stays the same.
    const auto old = modelState_.exchange(state);
    if (old != state && modelStateCallback_) modelStateCallback_(old, state);
}

std::filesystem::path ModelManager::requireModelPath() const {
    // The path stored by a download wins over the folder the loader reports.
    if (modelPath_) return *modelPath_;
    if (auto folder = modelFolder()) return *folder;
    throw FendralCoreError::invalidConfiguration(
        "No model path available. Call downloadModels() first, or provide modelFolder.");
}

std::string ModelManager::prefixed(const std::string& message) const { return "[" + loggerName_ + "] " + message; }

}  // namespace FendralCore
