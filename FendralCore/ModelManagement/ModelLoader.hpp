#pragma once

#include <optional>
#include <string>

#include "FendralCore/ModelManagement/ModelDownloader.hpp"

namespace FendralCore {

// Does the real work for a model manager: where the models are, fetching them, loading and
// unloading them.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    // A folder that already holds the models, when the user configured one.
    virtual std::optional<std::string> modelFolder() const = 0;
    // Fetches the models and returns the local path that holds them.
    virtual std::string download(const ModelDownloader& downloader,
                                 const ModelDownloader::ProgressCallback& progressCallback) = 0;
    virtual void load(const std::string& modelPath, bool prewarm) = 0;
    virtual void unload() = 0;
};

}  // namespace FendralCore
