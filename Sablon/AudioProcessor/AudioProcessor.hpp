#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/AudioInputSystem.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MultiArray.hpp"
#include "Sablon/AudioProcessor/AudioCapture.hpp"
#include "Sablon/AudioProcessor/AudioFileSpans.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/AudioProcessor/EnergyEntry.hpp"
#include "Sablon/AudioProcessor/WaveformImage.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

namespace Sablon {

// The engine's audio processor: cuts model windows from samples, reads audio files of any rate
// and channel layout into mono 16 kHz samples, a bounded chunk at a time, and records from an input
// device through the AudioCapture it owns. Failures of whole operations are ZovozazOrezi; steps that
// return an optional log why they return nothing.
class AudioProcessor : public AudioProcessing {
public:
    using ChannelMode = AudioInputConfig::ChannelMode;
    // The samples of one file, or why they could not be read.
    using LoadResult = std::variant<std::vector<float>, std::exception_ptr>;

    static constexpr double floatArraySpanSeconds = 600;
    static constexpr std::size_t bufferToArrayChunkSize = 1024;
    static constexpr std::size_t energyReferenceCount = AudioCapture::energyReferenceCount;
    // Each relative-energy value stands for this many seconds of audio in the voice test.
    static constexpr float energySecondsPerValue = 0.1f;

    // Records through PortAudio.
    AudioProcessor();
    explicit AudioProcessor(std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem);
    // Stops recording and ends a streaming recording.
    ~AudioProcessor() override = default;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    std::vector<float> audioSamples() const override { return capture_.audioSamples(); }
    void purgeAudioSamples(std::int64_t keepingLast) override { capture_.purgeAudioSamples(keepingLast); }
    std::vector<float> relativeEnergy() const override { return capture_.relativeEnergy(); }
    std::vector<EnergyEntry> audioEnergy() const { return capture_.audioEnergy(); }
    std::int64_t relativeEnergyWindow() const override { return capture_.relativeEnergyWindow(); }
    void setRelativeEnergyWindow(std::int64_t window) override { capture_.setRelativeEnergyWindow(window); }
    // Frames asked of the input per buffer; read when an input is set up.
    std::int64_t minBufferLength() const { return capture_.minBufferLength(); }
    void setMinBufferLength(std::int64_t frames) { capture_.setMinBufferLength(frames); }
    // While true, captured buffers are recorded as zeros of the same length.
    bool isInputSuppressed() const { return capture_.isInputSuppressed(); }
    void setInputSuppressed(bool suppressed) { capture_.setInputSuppressed(suppressed); }
    std::optional<AudioDeviceID> lastInputDevice() const { return capture_.lastInputDevice(); }
    bool isCapturing() const { return capture_.isCapturing(); }

    // Empties the samples and energies, then starts the input. Throws ZovozazOrezi
    // microphoneUnavailable for an unknown device or when there is no default input,
    // audioProcessingFailed when the input's format cannot be used, and passes on the sound
    // system's AudioError when it cannot start; the other fields then stay as they were.
    void startRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                            AudioBufferCallback callback = {}) override {
        capture_.startRecordingLive(inputDeviceID, std::move(callback));
    }
    // A new streaming start, a plain start, stopRecording and destruction finish the stream in use.
    std::pair<AudioSampleStream, AudioSampleStream::Continuation> startStreamingRecordingLive(
        std::optional<AudioDeviceID> inputDeviceID = std::nullopt) override {
        return capture_.startStreamingRecordingLive(inputDeviceID);
    }
    void pauseRecording() override { capture_.pauseRecording(); }
    // Tears the input down; samples, energies, callback and last device stay.
    void stopRecording() override { capture_.stopRecording(); }
    void resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID = std::nullopt,
                             AudioBufferCallback callback = {}) override {
        capture_.resumeRecordingLive(inputDeviceID, std::move(callback));
    }

    // Records one buffer of mono 16 kHz samples as if it had been captured: appends it with its
    // energy entry and hands it to the buffer callback.
    void processBuffer(const std::vector<float>& buffer) { capture_.processBuffer(buffer); }

    // The input devices that have at least one input channel; empty (and an error log line) when the
    // sound system cannot list them.
    static std::vector<AudioDevice> getAudioDevices();
    static std::vector<AudioDevice> getAudioDevices(const Platform::Audio::AudioInputSystem& inputSystem);
    // Recording needs no permission here.
    static bool requestRecordPermission() { return true; }

    // Whether any of the first max(n - 10, 10) of the newest n values (n = nextBufferInSeconds ÷ 0.1)
    // exceeds the threshold.
    static bool isVoiceDetected(std::span<const float> energy, float nextBufferInSeconds, float silenceThreshold);
    static float calculateAverageEnergy(std::span<const float> signal);
    static SampleEnergy calculateEnergy(std::span<const float> signal);
    // The samples' loudness in [0, 1] between the reference level (0.001 when absent) and full scale.
    static float calculateRelativeEnergy(std::span<const float> signal, std::optional<float> reference = std::nullopt);
    // The samples' bytes taken unchanged as the pixels of a width × height image (sizes truncated);
    // nothing when the samples are too few or the size is less than one pixel.
    static std::optional<WaveformImage> createWaveformImage(std::span<const float> fromAudio, double width,
                                                            double height);

    std::optional<Platform::ML::MultiArray> padOrTrim(std::span<const float> samples, std::int64_t startAt = 0,
                                                      std::int64_t toLength = Constants::defaultWindowSamples) override {
        return padOrTrimAudio(samples, startAt, toLength);
    }

    // A float32 array of shape [toLength]; see AudioProcessing::padOrTrim.
    static std::optional<Platform::ML::MultiArray> padOrTrimAudio(
        std::span<const float> samples, std::int64_t startAt = 0,
        std::int64_t toLength = Constants::defaultWindowSamples);

    // Mono 16 kHz samples of [startTime, endTime) of the file (to its end when endTime is absent).
    // The file is read maxReadFrameSize frames at a time.
    static Platform::Audio::PCMBuffer loadAudio(const std::filesystem::path& fromPath,
                                                const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                                std::optional<double> startTime = 0.0,
                                                std::optional<double> endTime = std::nullopt,
                                                std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);
    static Platform::Audio::PCMBuffer loadAudio(Platform::Audio::AudioFile& fromFile,
                                                const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                                std::optional<double> startTime = 0.0,
                                                std::optional<double> endTime = std::nullopt,
                                                std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);

    // As loadAudio, in spans of 600 s whose buffers are released one by one. Start at or after the
    // end gives no samples.
    static std::vector<float> loadAudioAsFloatArray(const std::filesystem::path& fromPath,
                                                    const ChannelMode& channelMode = ChannelMode::sumChannels(),
                                                    std::optional<double> startTime = 0.0,
                                                    std::optional<double> endTime = std::nullopt);

    // Loads the files concurrently, one per processor at a time; the results are in the order of
    // the paths.
    static std::vector<LoadResult> loadAudio(const std::vector<std::filesystem::path>& at,
                                             const ChannelMode& channelMode = ChannelMode::sumChannels());

    static std::future<Platform::Audio::PCMBuffer> loadAudioAsync(const std::filesystem::path& fromPath);

    // frameCount frames (all when absent) from the file's read position, reduced to mono and
    // converted to the rate as one continuous stream, maxReadFrameSize frames at a time.
    static std::optional<Platform::Audio::PCMBuffer> resampleAudio(
        Platform::Audio::AudioFile& fromFile, double toSampleRate, std::uint32_t channelCount,
        const ChannelMode& channelMode, std::optional<std::uint32_t> frameCount = std::nullopt,
        std::uint32_t maxReadFrameSize = Constants::defaultAudioReadFrameSize);

    // The buffer converted to the rate and channel count on its own.
    static std::optional<Platform::Audio::PCMBuffer> resampleAudio(const Platform::Audio::PCMBuffer& fromBuffer,
                                                                   double toSampleRate, std::uint32_t channelCount);

    // Converts the whole buffer with the converter into a buffer sized for the new rate.
    static Platform::Audio::PCMBuffer resampleBuffer(const Platform::Audio::PCMBuffer& buffer,
                                                     Platform::Audio::AudioConverter& converter);

    // A one-channel copy as the channel mode says; a buffer of one channel comes back as it is.
    static std::optional<Platform::Audio::PCMBuffer> convertToMono(const Platform::Audio::PCMBuffer& buffer,
                                                                   const ChannelMode& mode);

    // The first channel's valid samples, copied chunkSize at a time; each chunk is zeroed in the
    // buffer once copied. Throws std::invalid_argument for chunk size 0.
    static std::vector<float> convertBufferToArray(Platform::Audio::PCMBuffer& buffer,
                                                   std::size_t chunkSize = bufferToArrayChunkSize);

    // One flag for each of chunkCount frames: frame i spans [i·L, i·L + L + overlap) within the
    // signal and is voiced when its root mean square exceeds the threshold.
    static std::vector<bool> calculateVoiceActivityInChunks(std::span<const float> signal, std::int64_t chunkCount,
                                                            std::int64_t frameLengthSamples,
                                                            std::int64_t frameOverlapSamples, float energyThreshold);
    // The sample ranges of speech found by the default energy detector.
    static std::vector<IndexRange> calculateNonSilentChunks(std::span<const float> signal);

private:
    // Throws ZovozazOrezi loadAudioFailed for a file longer than one buffer can hold.
    static void requireLoadable(const Platform::Audio::AudioFile& file);
    static Platform::Audio::PCMBuffer loadFrames(Platform::Audio::AudioFile& fromFile, const ChannelMode& channelMode,
                                                 FrameRange range,
                                                 std::optional<std::uint32_t> maxReadFrameSize = std::nullopt);

    AudioCapture capture_;
};

}  // namespace Sablon
