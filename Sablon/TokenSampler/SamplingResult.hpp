#pragma once

#include <cstdint>
#include <vector>

namespace Sablon {

// A token list with one natural-log probability per token, and whether the end token closed it.
struct SamplingResult {
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    bool completed = false;

    friend bool operator==(const SamplingResult&, const SamplingResult&) = default;
};

}  // namespace Sablon
