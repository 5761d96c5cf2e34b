#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Hub/DownloadProgress.hpp"
#include "Sablon/ModelRepository/ModelHubDefaults.hpp"

namespace Sablon {

// Finds the one folder of the repository whose name ends with `variant` (preferring "openai"
// folders when several do), downloads it and returns its local folder. Throws ZovozazOrezi
// (modelsUnavailable) when no single folder matches, and the hub client's error when the hub fails.
std::filesystem::path download(const std::string& variant,
                               const std::optional<std::filesystem::path>& downloadBase = {},
                               bool useBackgroundSession = false,
                               const std::string& repo = std::string(defaultModelRepo),
                               const std::optional<std::string>& token = {},
                               const std::string& endpoint = defaultModelEndpoint(),
                               const Platform::Hub::ProgressHandler& progressCallback = {});

// The sorted names of the variants this device supports that match any of the glob patterns.
std::vector<std::string> fetchAvailableModels(
    const std::string& repo = std::string(defaultModelRepo), const std::vector<std::string>& matching = {"*"},
    const std::optional<std::filesystem::path>& downloadBase = {}, const std::optional<std::string>& token = {},
    const std::string& remoteConfigName = std::string(defaultRemoteConfigName),
    const std::string& endpoint = defaultModelEndpoint());

}  // namespace Sablon
