#pragma once

#include <cstdint>

#include "Sablon/TextDecoder/DecodingInputs.hpp"

namespace Sablon {

// At debug level: the next call's position and token, then per position up to prefillSize + 4 the
// first key and value cache elements, the alignment weight, and both masks.
void debugCaches(const DecodingInputs& decoderInputs, std::int64_t prefillSize);

}  // namespace Sablon
