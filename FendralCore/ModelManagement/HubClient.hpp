#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Hub/HubApi.hpp"

namespace FendralCore {

// What the model-management operations open a hub client with. Absent fields are the hub client's
// (from the environment the hub's clients read).
struct HubClientOptions {
    std::optional<std::filesystem::path> downloadBase;
    std::optional<std::string> token;
    std::string endpoint;
    bool useBackgroundSession = false;
    std::optional<bool> offline{};
};

// A hub client whose own lines go to the debug log.
Platform::Hub::HubApi makeHubClient(HubClientOptions options);

}  // namespace FendralCore
