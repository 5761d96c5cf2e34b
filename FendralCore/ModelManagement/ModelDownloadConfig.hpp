#pragma once

#include <optional>
#include <string>

namespace FendralCore {

// Where a model downloader finds its repository and keeps its copies. Every field is given at
// construction.
struct ModelDownloadConfig {
    ModelDownloadConfig(std::optional<std::string> downloadBase, std::string modelRepo,
                        std::optional<std::string> modelToken, std::optional<std::string> modelFolder,
                        bool useBackgroundSession, std::string endpoint, std::string revision)
        : downloadBase(std::move(downloadBase)),
          modelRepo(std::move(modelRepo)),
          modelToken(std::move(modelToken)),
          modelFolder(std::move(modelFolder)),
          useBackgroundSession(useBackgroundSession),
          endpoint(std::move(endpoint)),
          revision(std::move(revision)) {}

    std::optional<std::string> downloadBase;
    std::string modelRepo;
    // A secret: passed to the hub client only, never logged or stored.
    std::optional<std::string> modelToken;
    std::optional<std::string> modelFolder;
    bool useBackgroundSession;
    std::string endpoint;
    std::string revision;
};

}  // namespace FendralCore
