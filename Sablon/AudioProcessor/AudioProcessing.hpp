#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Sablon/AudioProcessor/AudioDevice.hpp"
#include "Sablon/AudioProcessor/AudioSampleStream.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

// The engine's audio-processing component; callers may supply their own. Capture collects mono
// 16 kHz samples from an input device (the default input when none is given).
class AudioProcessing {
public:
    // Receives each captured buffer's samples on the capture thread; it must return quickly.
    using AudioBufferCallback = std::function<void(const std::vector<float>&)>;

    virtual ~AudioProcessing() = default;

    // One model window cut from the samples: samples[startAt ..< startAt + toLength], zero-padded to
    // toLength. Nothing (and an error log line) when startAt lies outside the samples.
    virtual std::optional<Platform::ML::MultiArray> padOrTrim(std::span<const float> samples, std::int64_t startAt = 0,
                                                              std::int64_t toLength = Constants::defaultWindowSamples) = 0;

    // A copy of every sample captured since the last start.
    virtual std::vector<float> audioSamples() const = 0;
    // Keeps only the newest keepingLast samples.
    virtual void purgeAudioSamples(std::int64_t keepingLast) = 0;
    // The relative energy of each captured buffer, oldest first.
    virtual std::vector<float> relativeEnergy() const = 0;
    virtual std::int64_t relativeEnergyWindow() const = 0;
    virtual void setRelativeEnergyWindow(std::int64_t window) = 0;

    // Starts capture afresh; throws what setting up the input throws.
    virtual void startRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                    AudioBufferCallback callback = {}) = 0;
    // Capture whose buffers go into the returned stream; a failed start finishes the stream with
    // the error, and dropping the stream stops capture.
    virtual std::pair<AudioSampleStream, AudioSampleStream::Continuation> startStreamingRecordingLive(
        std::optional<AudioDeviceID> inputDeviceID = std::nullopt) = 0;
    virtual void pauseRecording() = 0;
    virtual void stopRecording() = 0;
    // Restarts the paused input of the same device, or sets up the given one; an absent callback
    // keeps the current one.
    virtual void resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                                     AudioBufferCallback callback = {}) = 0;
};

}  // namespace Sablon
