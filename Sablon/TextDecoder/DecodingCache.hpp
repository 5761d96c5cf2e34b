#pragma once

#include <optional>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// One prediction's cache output: for a decoder step the entries of the position just processed, for
// the prefill model those of every prefilled position (without alignment weights). A decoding result
// carries the decoder inputs' whole caches in the same record.
struct DecodingCache {
    std::optional<Platform::ML::MultiArray> keyCache;
    std::optional<Platform::ML::MultiArray> valueCache;
    std::optional<Platform::ML::MultiArray> alignmentWeights;
};

}  // namespace Sablon
