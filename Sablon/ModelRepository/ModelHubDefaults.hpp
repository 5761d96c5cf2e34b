#pragma once

#include <string_view>

#include "Platform/Hub/HubSettings.hpp"

namespace Sablon {

// Where the engine looks for models when the caller names no repository or endpoint.
inline constexpr std::string_view defaultModelRepo = "fendralinc/sablon-coreml";
inline constexpr std::string_view defaultModelEndpoint = Platform::Hub::defaultEndpoint;
inline constexpr std::string_view defaultRemoteConfigName = "config.json";
// The engine always reads repositories at this revision.
inline constexpr std::string_view modelRevision = "main";

}  // namespace Sablon
