#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Audio {

// A file that cannot be opened or read, or a conversion that cannot be made. The message names
// the file or formats and the underlying reason.
class AudioError : public std::runtime_error {
public:
    explicit AudioError(const std::string& message) : std::runtime_error(message) {}

    std::string description() const { return what(); }
};

}  // namespace Platform::Audio
