#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MultiArray.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

namespace Sablon {

// The engine's audio processor: cuts model windows from samples and reads audio files of any rate
// and channel layout into mono 16 kHz samples, a bounded chunk at a time. Failures of whole
// operations are ZovozazOrezi; steps that return an optional log why they return nothing.
class AudioProcessor : public AudioProcessing {
public:
    using ChannelMode = AudioInputConfig::ChannelMode;
    // The samples of one file, or why they could not be read.
    using LoadResult = std::variant<std::vector<float>, std::exception_ptr>;

    static constexpr double floatArraySpanSeconds = 600;
    static constexpr std::size_t bufferToArrayChunkSize = 1024;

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
};

}  // namespace Sablon
