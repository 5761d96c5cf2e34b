/*
 * Lists the temperatures for the first decoding attempt and its fallbacks, rounding every step to
 * half precision.
 */
#include "Sablon/TranscribeTask/FallbackTemperatures.hpp"

namespace Sablon {

using Platform::ML::Float16;

std::vector<Float16> fallbackTemperatures(const DecodingOptions& options) {
    const auto base = static_cast<Float16>(options.temperature);
    const auto increment = static_cast<Float16>(options.temperatureIncrementOnFallback);
    std::vector<Float16> temperatures;
    // The bound is inclusive, so a fallback count of 5 gives six values: from 0 with increment
    // 0.2, about 0, 0.2, 0.4, 0.6, 0.8 and 1. A negative count gives an empty list.
    for (std::int64_t attempt = 0; attempt <= options.temperatureFallbackCount; ++attempt) {
        // Each operation rounds to half precision, as half arithmetic does.
        const auto step = static_cast<Float16>(static_cast<float>(static_cast<Float16>(attempt)) * static_cast<float>(increment));
        temperatures.push_back(static_cast<Float16>(static_cast<float>(base) + static_cast<float>(step)));
    }
    return temperatures;
}

}  // namespace Sablon
