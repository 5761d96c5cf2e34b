#include "FendralCore/ModelManagement/HubClient.hpp"

#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {

Platform::Hub::HubApi makeHubClient(HubClientOptions options) {
    return Platform::Hub::HubApi({.downloadBase = std::move(options.downloadBase),
                                  .token = std::move(options.token),
                                  .endpoint = std::move(options.endpoint),
                                  .useBackgroundSession = options.useBackgroundSession,
                                  .offline = options.offline,
                                  .log = [](const std::string& line) { Logging::debug(line); }});
}

}  // namespace FendralCore
