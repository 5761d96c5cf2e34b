/*
 * Chooses between the system's random numbers and a generator that can be reproduced from three
 * integers.
 */
#include "Sablon/TokenSampler/DrawSource.hpp"

#include <memory>
#include <random>

namespace Sablon {

UniformSource drawSource(std::optional<std::int64_t> seed, std::int64_t window, std::int64_t attempt) {
    if (!seed) return systemUniform;
    const auto halves = [](std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        return std::pair{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
    };
    const auto [seedLow, seedHigh] = halves(*seed);
    const auto [windowLow, windowHigh] = halves(window);
    const auto [attemptLow, attemptHigh] = halves(attempt);
    // seed_seq keeps 32 bits of each value, so both halves go in: a seed of 2^32 gives (0, 1) and
    // stays distinct from 0.
    std::seed_seq sequence{seedLow, seedHigh, windowLow, windowHigh, attemptLow, attemptHigh};
    auto generator = std::make_shared<std::mt19937_64>(sequence);
    // Copies of the returned function share one generator, so they continue a single stream
    // instead of repeating it.
    return [generator](float upperBound) { return std::uniform_real_distribution<float>(0.0f, upperBound)(*generator); };
}

}  // namespace Sablon
