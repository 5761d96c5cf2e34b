/*
 * Builds a hub client by moving the caller's options into the library's settings and routing the
 * client's own log lines to the debug level, where the usual level filter applies.
 */
#include "FendralCore/ModelManagement/HubClient.hpp"

#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {

Platform::Hub::HubApi makeHubClient(HubClientOptions options) {
    Platform::Hub::HubSettings settings;
    settings.downloadBase = std::move(options.downloadBase);
    settings.token = std::move(options.token);
    settings.endpoint = std::move(options.endpoint);
    settings.useBackgroundSession = options.useBackgroundSession;
    settings.offline = options.offline;
    settings.log = [](const std::string& line) { Logging::debug(line); };
    return Platform::Hub::HubApi(std::move(settings));
}

}  // namespace FendralCore
