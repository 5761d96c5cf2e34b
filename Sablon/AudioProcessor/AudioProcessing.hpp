#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

// The engine's audio-processing component; callers may supply their own.
class AudioProcessing {
public:
    virtual ~AudioProcessing() = default;

    // One model window cut from the samples: samples[startAt ..< startAt + toLength], zero-padded to
    // toLength. Nothing (and an error log line) when startAt lies outside the samples.
    virtual std::optional<Platform::ML::MultiArray> padOrTrim(std::span<const float> samples, std::int64_t startAt = 0,
                                                              std::int64_t toLength = Constants::defaultWindowSamples) = 0;
};

}  // namespace Sablon
