/*
 * Reduces a run of samples to one level, in a single pass and without allocating: the root mean
 * square, the peak or the quietest magnitude.
 */
#include "Sablon/AudioProcessor/SampleStatistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace Sablon {

namespace {

// Independent partial results let the compiler keep eight lanes in one vector register.
constexpr std::size_t lanes = 8;

}  // namespace

float rootMeanSquare(std::span<const float> samples) {
    if (samples.empty()) return 0;
    std::array<float, lanes> sums{};
    std::size_t index = 0;
    // Adding to the index, rather than subtracting from the size, keeps runs shorter than eight
    // from wrapping the unsigned size. With 19 samples, two rounds cover 16 and the loop below
    // adds the last 3.
    for (; index + lanes <= samples.size(); index += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) sums[lane] += samples[index + lane] * samples[index + lane];
    }
    float sum = std::accumulate(sums.begin(), sums.end(), 0.0f);
    for (; index < samples.size(); ++index) sum += samples[index] * samples[index];
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

float maximumMagnitude(std::span<const float> samples) {
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

float minimumMagnitude(std::span<const float> samples) {
    if (samples.empty()) return 0;
    // Starts from a real sample, since a start of 0 could never be undercut.
    float least = std::fabs(samples[0]);
    for (const float sample : samples) least = std::min(least, std::fabs(sample));
    return least;
}

}  // namespace Sablon
