#include "Sablon/AudioProcessor/AudioProcessor.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/PortAudioInputSystem.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;
using Platform::Audio::AudioFile;
using Platform::Audio::PCMBuffer;

namespace {

std::string audioDetails(const std::string& subject, double rate, std::uint32_t channels, std::int64_t frames) {
    return subject + " details - Sample Rate: " + shortestDecimal(rate) + " Hz, Channel Count: " +
           std::to_string(channels) + ", Frame Length: " + std::to_string(frames) +
           ", Duration: " + shortestDecimal(static_cast<double>(frames) / rate) + "s";
}

AudioFile openExisting(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) throw ZovozazOrezi::loadAudioFailed("Resource path does not exist " + path.string());
    return AudioFile(path);
}

// The frame at a time in seconds, truncated.
std::int64_t frameAt(double seconds, double rate) {
    const double frame = std::trunc(seconds * rate);
    if (!std::isfinite(frame) || std::fabs(frame) >= 0x1p62) {
        throw ZovozazOrezi::loadAudioFailed("Invalid audio time " + shortestDecimal(seconds) + "s");
    }
    return static_cast<std::int64_t>(frame);
}

}  // namespace

AudioProcessor::AudioProcessor() : AudioProcessor(std::make_shared<Platform::Audio::PortAudioInputSystem>()) {}

AudioProcessor::AudioProcessor(std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem)
    : capture_(std::move(inputSystem)) {}

std::optional<Platform::ML::MultiArray> AudioProcessor::padOrTrimAudio(std::span<const float> samples,
                                                                       std::int64_t startAt, std::int64_t toLength) {
    if (startAt < 0 || startAt >= static_cast<std::int64_t>(samples.size())) {
        Logging::error("startIndex is outside the buffer size");
        return std::nullopt;
    }
    const auto end = std::min<std::int64_t>(startAt + toLength, static_cast<std::int64_t>(samples.size()));
    Platform::ML::MultiArray window({toLength}, Platform::ML::MultiArrayDataType::float32,
                                    Platform::ML::MultiArray::Contents::uninitialised);
    float* data = window.mutableDataPointer<float>();
    const float* copied = std::copy(samples.begin() + startAt, samples.begin() + end, data);
    std::fill(data + (copied - data), data + toLength, 0.0f);
    return window;
}

PCMBuffer AudioProcessor::loadAudio(const std::filesystem::path& fromPath, const ChannelMode& channelMode,
                                    std::optional<double> startTime, std::optional<double> endTime,
                                    std::optional<std::uint32_t> maxReadFrameSize) {
    auto file = openExisting(fromPath);
    return loadAudio(file, channelMode, startTime, endTime, maxReadFrameSize);
}

PCMBuffer AudioProcessor::loadAudio(AudioFile& fromFile, const ChannelMode& channelMode,
                                    std::optional<double> startTime, std::optional<double> endTime,
                                    std::optional<std::uint32_t> maxReadFrameSize) {
    const double rate = fromFile.fileFormat().sampleRate;
    const std::uint32_t channels = fromFile.fileFormat().channelCount;
    const std::int64_t length = fromFile.length();
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw ZovozazOrezi::loadAudioFailed("Audio file is too long to load at once: " + std::to_string(length) +
                                            " frames");
    }
    const std::int64_t startFrame = frameAt(startTime.value_or(0), rate);
    const std::int64_t endFrame = endTime ? std::min(length, frameAt(*endTime, rate)) : length;
    if (startFrame < 0 || startFrame > endFrame) {
        throw ZovozazOrezi::loadAudioFailed("Invalid audio range: frames " + std::to_string(startFrame) + " to " +
                                            std::to_string(endFrame) + " of " + std::to_string(length));
    }
    const auto frameCount = static_cast<std::uint32_t>(endFrame - startFrame);
    fromFile.setFramePosition(startFrame);

    std::optional<PCMBuffer> buffer;
    if (rate == Constants::sampleRate && channels == 1) {
        buffer.emplace(fromFile.processingFormat(), frameCount);
        try {
            fromFile.read(*buffer, frameCount);
        } catch (const Platform::Audio::AudioError& error) {
            throw ZovozazOrezi::loadAudioFailed("Failed to read audio file: " + error.description());
        }
    } else {
        buffer = resampleAudio(fromFile, Constants::sampleRate, 1, channelMode, frameCount,
                               maxReadFrameSize.value_or(Constants::defaultAudioReadFrameSize));
        if (!buffer) throw ZovozazOrezi::loadAudioFailed("Failed to process audio buffer");
    }

    Logging::debug(audioDetails("Audio source", rate, channels, length));
    Logging::debug(audioDetails("Audio buffer", buffer->format().sampleRate, buffer->format().channelCount,
                                buffer->frameLength()));
    Logging::logCurrentMemoryUsage("After loadAudio function");
    return std::move(*buffer);
}

std::vector<float> AudioProcessor::loadAudioAsFloatArray(const std::filesystem::path& fromPath,
                                                         const ChannelMode& channelMode,
                                                         std::optional<double> startTime,
                                                         std::optional<double> endTime) {
    auto file = openExisting(fromPath);
    const double duration = static_cast<double>(file.length()) / file.fileFormat().sampleRate;
    const double end = std::min(duration, endTime.value_or(duration));
    std::vector<float> samples;
    const double first = startTime.value_or(0);
    if (first < end) samples.reserve(static_cast<std::size_t>((end - first) * Constants::sampleRate) + 1);
    for (double start = first; start < end;) {
        const double spanEnd = std::min(end, start + floatArraySpanSeconds);
        // Each span's buffer is released before the next is decoded.
        auto span = loadAudio(file, channelMode, start, spanEnd);
        const auto spanSamples = convertBufferToArray(span);
        samples.insert(samples.end(), spanSamples.begin(), spanSamples.end());
        start = spanEnd;
    }
    return samples;
}

std::vector<AudioProcessor::LoadResult> AudioProcessor::loadAudio(const std::vector<std::filesystem::path>& at,
                                                                  const ChannelMode& channelMode) {
    std::vector<LoadResult> results(at.size());
    // One worker per processor takes the next path until none is left: every file decodes
    // concurrently without one thread (and one decoder's memory) per path.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t index = next++; index < at.size(); index = next++) {
            try {
                results[index] = loadAudioAsFloatArray(at[index], channelMode);
            } catch (...) {
                results[index] = std::current_exception();
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(at.size(), std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> threads;
        for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(work);
    }
    return results;
}

std::future<PCMBuffer> AudioProcessor::loadAudioAsync(const std::filesystem::path& fromPath) {
    return std::async(std::launch::async, [fromPath] { return loadAudio(fromPath); });
}

}  // namespace Sablon
