#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvane/Source.hpp"

namespace orvane {

struct Utterance {
    Source source = Source::mic;
    std::vector<float> samples;  // 16 kHz mono
    std::optional<std::int64_t> endedAt;  // milliseconds since 1970-01-01 UTC
};

}  // namespace orvane
