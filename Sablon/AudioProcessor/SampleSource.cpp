/*
 * Serves windows of an array already in memory as views, without copying.
 */
#include "Sablon/AudioProcessor/SampleSource.hpp"

#include <stdexcept>
#include <string>

namespace Sablon {

std::span<const float> ArraySamples::samples(std::int64_t start, std::int64_t count) {
    // A start equal to size() is allowed and gives an empty window.
    if (start < 0 || start > size()) {
        throw std::out_of_range("Sample " + std::to_string(start) + " is outside the " + std::to_string(size()) +
                                " samples");
    }
    // Of 100 samples, start 90 and count 30 give 10; a negative count gives none.
    return samples_.subspan(static_cast<std::size_t>(start),
                            static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, size() - start)));
}

}  // namespace Sablon
