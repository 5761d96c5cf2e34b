#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Hub/HubApi.hpp"

namespace FendralCore {

// What the model-management operations open a hub client with.
struct HubClientOptions {
    std::optional<std::filesystem::path> downloadBase;
    std::optional<std::string> token;
    std::string endpoint;
    bool useBackgroundSession = false;
    bool offline = false;
};

// A hub client whose own lines go to the debug log.
Platform::Hub::HubApi makeHubClient(HubClientOptions options);

}  // namespace FendralCore
