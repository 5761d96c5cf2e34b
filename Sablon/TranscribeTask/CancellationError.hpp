#pragma once

#include <stdexcept>

namespace Sablon {

// The caller asked the running transcription to stop; no result is returned.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled") {}
};

}  // namespace Sablon
