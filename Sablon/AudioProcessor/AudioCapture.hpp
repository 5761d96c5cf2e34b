#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioInputStream.hpp"
#include "Platform/Audio/AudioInputSystem.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/AudioProcessor/EnergyEntry.hpp"

namespace Sablon {

// Recording from an input device: the input, the recorded mono 16 kHz samples and their energies.
//
// Capture runs on the sound system's thread: each buffer is converted to mono 16 kHz, appended to
// the samples with its energy entry, and handed to the buffer callback. One lock guards the samples,
// the energies and the callback; the control operations (start, pause, resume, stop) are serialised
// among themselves.
class AudioCapture {
public:
    using AudioBufferCallback = AudioProcessing::AudioBufferCallback;

    // The number of newest entries whose quietest level is the reference of a new entry.
    static constexpr std::size_t energyReferenceCount = 20;

    explicit AudioCapture(std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem);
    // Stops recording and ends a streaming recording.
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    std::vector<float> audioSamples() const;
    void purgeAudioSamples(std::int64_t keepingLast);
    std::vector<float> relativeEnergy() const;
    std::vector<EnergyEntry> audioEnergy() const;
    std::int64_t relativeEnergyWindow() const { return relativeEnergyWindow_; }
    void setRelativeEnergyWindow(std::int64_t window) { relativeEnergyWindow_ = window; }
    std::int64_t minBufferLength() const { return minBufferLength_; }
    void setMinBufferLength(std::int64_t frames) { minBufferLength_ = frames; }
    bool isInputSuppressed() const { return isInputSuppressed_; }
    void setInputSuppressed(bool suppressed) { isInputSuppressed_ = suppressed; }
    std::optional<AudioDeviceID> lastInputDevice() const;
    bool isCapturing() const;

    void startRecordingLive(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback);
    std::pair<AudioSampleStream, AudioSampleStream::Continuation> startStreamingRecordingLive(
        std::optional<AudioDeviceID> inputDeviceID);
    void pauseRecording();
    void stopRecording();
    void resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback);
    void processBuffer(const std::vector<float>& buffer);

private:
    struct ActiveStream {
        std::uint64_t generation = 0;
        AudioSampleStream::Continuation continuation;
    };

    void startCapture(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback);
    std::unique_ptr<Platform::Audio::AudioInputStream> setupEngine(std::optional<AudioDeviceID> inputDeviceID);
    void captureBuffer(Platform::Audio::PCMBuffer& buffer, Platform::Audio::AudioConverter& converter);
    void suppressInputIfNeeded(std::vector<float>& samples) const;
    std::optional<float> referenceLevel() const;
    void logCaptureProgress(std::size_t totalCount, std::size_t bufferCount, const EnergyEntry& entry) const;
    void endActiveStream();
    void onStreamTerminated(std::uint64_t generation);

    std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem_;

    // Serialises the control operations; guards the input and what belongs to it.
    mutable std::mutex controlMutex_;
    std::optional<AudioDeviceID> lastInputDevice_;
    std::unique_ptr<Platform::Audio::AudioInputStream> audioEngine_;
    std::optional<ActiveStream> activeStream_;
    std::uint64_t streamGeneration_ = 0;

    // Guards what the capture thread writes and reads.
    mutable std::mutex captureMutex_;
    std::vector<float> audioSamples_;
    std::vector<EnergyEntry> audioEnergy_;
    AudioBufferCallback audioBufferCallback_;

    std::atomic<std::int64_t> relativeEnergyWindow_{20};
    std::atomic<std::int64_t> minBufferLength_{1600};
    std::atomic<bool> isInputSuppressed_{false};
};

}  // namespace Sablon
