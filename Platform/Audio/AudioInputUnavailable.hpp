#pragma once

#include <string>

#include "Platform/Audio/AudioError.hpp"

namespace Platform::Audio {

// The requested input device does not exist, or there is no default input to record from.
class AudioInputUnavailable : public AudioError {
public:
    explicit AudioInputUnavailable(const std::string& message) : AudioError(message) {}
};

}  // namespace Platform::Audio
