#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionTimings.hpp"

namespace Sablon {

// What progress callbacks receive while a window is being decoded.
struct TranscriptionProgress {
    TranscriptionTimings timings{};
    std::string text{};
    std::vector<std::int64_t> tokens{};
    std::optional<float> temperature{};
    std::optional<float> avgLogprob{};
    std::optional<float> compressionRatio{};
    std::int64_t windowId = 0;
};

}  // namespace Sablon
