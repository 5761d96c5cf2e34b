/*
 * Refuses audio that holds NaN or infinity, through a plain check of a span and a wrapper that
 * runs it on each read before handing the samples on.
 */
#include "Sablon/AudioProcessor/FiniteSamples.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Sablon {

void requireFinite(std::span<const float> samples) {
    // An empty span passes.
    if (!std::ranges::all_of(samples, [](float sample) { return std::isfinite(sample); })) {
        throw std::invalid_argument("the audio holds samples that are not finite numbers (NaN or infinity)");
    }
}

std::span<const float> FiniteSamples::samples(std::int64_t start, std::int64_t count) {
    const auto read = source_->samples(start, count);
    requireFinite(read);
    return read;
}

}  // namespace Sablon
