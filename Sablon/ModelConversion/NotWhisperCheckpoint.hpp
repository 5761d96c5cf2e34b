#pragma once

#include <stdexcept>
#include <string>

namespace Sablon::ModelConversion {

// A checkpoint of some other kind of model: converting it cannot succeed, whatever its files hold.
class NotWhisperCheckpoint : public std::runtime_error {
public:
    explicit NotWhisperCheckpoint(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Sablon::ModelConversion
