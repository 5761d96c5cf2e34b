#pragma once

#include <string>
#include <string_view>

#include "Platform/Hub/HubSettings.hpp"

namespace Sablon {

// Where the engine looks for models when the caller names no repository or endpoint.
inline constexpr std::string_view defaultModelRepo = "fendralinc/sablon-coreml";
// The hub's clients' HF_ENDPOINT, else the public hub.
inline std::string defaultModelEndpoint() { return Platform::Hub::defaultEndpoint(); }
inline constexpr std::string_view defaultRemoteConfigName = "config.json";
// The engine always reads repositories at this revision.
inline constexpr std::string_view modelRevision = "main";

}  // namespace Sablon
