#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Sablon/ModelRepository/ModelHubDefaults.hpp"
#include "Sablon/ModelRepository/ModelSupportConfig.hpp"

namespace Sablon {

// The models this device supports according to the built-in configuration.
ModelSupport recommendedModels();

// The repository's model support configuration; the built-in one when the repository has none or
// cannot be reached. Never fails.
ModelSupportConfig fetchModelSupportConfig(const std::string& repo = std::string(defaultModelRepo),
                                           const std::optional<std::filesystem::path>& downloadBase = {},
                                           const std::optional<std::string>& token = {},
                                           const std::string& remoteConfigName = std::string(defaultRemoteConfigName),
                                           const std::string& endpoint = defaultModelEndpoint());

// The models this device supports according to the repository's configuration.
ModelSupport recommendedRemoteModels(const std::string& repo = std::string(defaultModelRepo),
                                     const std::optional<std::filesystem::path>& downloadBase = {},
                                     const std::optional<std::string>& token = {},
                                     const std::string& remoteConfigName = std::string(defaultRemoteConfigName),
                                     const std::string& endpoint = defaultModelEndpoint());

}  // namespace Sablon
