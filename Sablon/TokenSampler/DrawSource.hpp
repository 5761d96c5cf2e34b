#pragma once

#include <cstdint>
#include <optional>

#include "Sablon/TokenSampler/TokenDraw.hpp"

namespace Sablon {

// Where an attempt's draws come from: without a seed the system's generator, unseeded; with one a
// generator of the attempt's own, seeded from (seed, window, attempt), so that the same options draw
// the same tokens for that window's attempt in every run, whatever was drawn before it.
UniformSource drawSource(std::optional<std::int64_t> seed, std::int64_t window, std::int64_t attempt);

}  // namespace Sablon
