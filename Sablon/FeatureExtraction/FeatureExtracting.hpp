#pragma once

#include <cstdint>
#include <optional>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// Turns one window of 16 kHz samples into log-mel features; callers may supply their own stage.
class FeatureExtracting {
public:
    virtual ~FeatureExtracting() = default;

    // Mel bins of the output and samples of the input window, as the loaded model declares them.
    virtual std::optional<std::int64_t> melCount() const = 0;
    virtual std::optional<std::int64_t> windowSamples() const = 0;

    // The features of the window (float32 [windowSamples]); nothing when the stage has none.
    virtual std::optional<Platform::ML::MultiArray> logMelSpectrogram(const Platform::ML::MultiArray& fromAudio) = 0;
};

}  // namespace Sablon
