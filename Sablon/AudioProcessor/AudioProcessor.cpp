/*
 * Cuts fixed-length windows from samples and loads audio files as mono samples at the engine's
 * rate. File loading goes through loadFrames, which either reads frames directly or hands them to
 * resampleAudio; loadAudio calls it once for a whole range, loadAudioAsFloatArray once per span.
 * requireLoadable has to run before loadFrames, whose frame count is 32 bits wide. The loading
 * functions are static and share no state, so the multi-file overload can run them on several
 * threads, each with its own open file.
 */
#include "Sablon/AudioProcessor/AudioProcessor.hpp"

#include <algorithm>
#include <atomic>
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

}  // namespace

AudioProcessor::AudioProcessor() : AudioProcessor(std::make_shared<Platform::Audio::PortAudioInputSystem>()) {}

AudioProcessor::AudioProcessor(std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem)
    : capture_(std::move(inputSystem)) {}

std::optional<Platform::ML::MultiArray> AudioProcessor::padOrTrimAudio(std::span<const float> samples,
                                                                       std::int64_t startAt, std::int64_t toLength) {
    // Empty samples end here for every startAt, since 0 is already past their last index.
    if (startAt < 0 || startAt >= static_cast<std::int64_t>(samples.size())) {
        Logging::error("startIndex is outside the buffer size");
        return std::nullopt;
    }
    // With 7 samples, startAt 4 and toLength 10, end is min(14, 7) = 7: three samples are copied
    // and seven zeros follow.
    const auto end = std::min<std::int64_t>(startAt + toLength, static_cast<std::int64_t>(samples.size()));
    // The memory starts uninitialised, so the copy and the fill below must together write all
    // toLength elements.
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
    auto file = openExistingAudioFile(fromPath);
    return loadAudio(file, channelMode, startTime, endTime, maxReadFrameSize);
}

PCMBuffer AudioProcessor::loadAudio(AudioFile& fromFile, const ChannelMode& channelMode,
                                    std::optional<double> startTime, std::optional<double> endTime,
                                    std::optional<std::uint32_t> maxReadFrameSize) {
    // Checks the length of the whole file, not of the requested range, so a short excerpt of an
    // overlong file is refused too.
    requireLoadable(fromFile);
    return loadFrames(fromFile, channelMode, frameRangeOf(fromFile, startTime, endTime), maxReadFrameSize);
}

void AudioProcessor::requireLoadable(const AudioFile& file) {
    // The limit is 4,294,967,295 frames, about 27 hours at 44,100 Hz.
    if (file.length() > std::numeric_limits<std::uint32_t>::max()) {
        throw ZovozazOrezi::loadAudioFailed("Audio file is too long to load at once: " + std::to_string(file.length()) +
                                            " frames");
    }
}

PCMBuffer AudioProcessor::loadFrames(AudioFile& fromFile, const ChannelMode& channelMode, FrameRange range,
                                     std::optional<std::uint32_t> maxReadFrameSize) {
    const double rate = fromFile.fileFormat().sampleRate;
    const std::uint32_t channels = fromFile.fileFormat().channelCount;
    // The narrowing loses nothing as long as requireLoadable has passed, because range.end is at
    // most the file's length.
    const auto frameCount = static_cast<std::uint32_t>(range.end - range.start);
    // Both branches read on from the file's current position, so it must be set first; after an
    // earlier span or load it may be anywhere.
    fromFile.setFramePosition(range.start);

    std::optional<PCMBuffer> buffer;
    // A file already mono at the engine's rate needs no conversion, so channelMode and
    // maxReadFrameSize have no effect on this path and the range is read in one go.
    if (rate == Constants::sampleRate && channels == 1) {
        buffer.emplace(fromFile.processingFormat(), frameCount);
        try {
            fromFile.read(*buffer, frameCount);
        } catch (const Platform::Audio::AudioError& error) {
            // Rethrown as the error type used for the other loading failures here, so callers of a
            // direct read need not handle AudioError from it.
            throw ZovozazOrezi::loadAudioFailed("Failed to read audio file: " + error.description());
        }
    } else {
        buffer = resampleAudio(fromFile, Constants::sampleRate, 1, channelMode, frameCount,
                               maxReadFrameSize.value_or(Constants::defaultAudioReadFrameSize));
        if (!buffer) throw ZovozazOrezi::loadAudioFailed("Failed to process audio buffer");
    }

    Logging::debug(audioDetails("Audio source", rate, channels, fromFile.length()));
    Logging::debug(audioDetails("Audio buffer", buffer->format().sampleRate, buffer->format().channelCount,
                                buffer->frameLength()));
    Logging::logCurrentMemoryUsage("After loadAudio function");
    // The move is explicit because buffer is an optional: returning *buffer would copy the
    // samples.
    return std::move(*buffer);
}

std::vector<float> AudioProcessor::loadAudioAsFloatArray(const std::filesystem::path& fromPath,
                                                         const ChannelMode& channelMode,
                                                         std::optional<double> startTime,
                                                         std::optional<double> endTime) {
    auto file = openExistingAudioFile(fromPath);
    requireLoadable(file);
    // When start is at or past the end there are no spans, and the result is empty instead of an
    // error. A 700 s file gives 0–600 and 600–700.
    const auto spans = loadingSpans(file, startTime, endTime, floatArraySpanSeconds);
    std::int64_t length = 0;
    for (const auto& span : spans) length += span.end - span.start;
    std::vector<float> samples;
    // This sets capacity only, to avoid regrowing while spans are appended; the size comes from
    // what each span yields. 700 s at 44,100 Hz is 30,870,000 frames, so room for about 11,200,000
    // samples, plus one for rounding.
    samples.reserve(static_cast<std::size_t>(static_cast<double>(length) / file.fileFormat().sampleRate *
                                             Constants::sampleRate) + 1);
    for (const auto& range : spans) {
        // Each span's buffer is released before the next is decoded.
        auto span = loadFrames(file, channelMode, range);
        // convertBufferToArray zeroes the buffer as it copies, so span cannot be const and holds
        // no audio afterwards.
        const auto spanSamples = convertBufferToArray(span);
        samples.insert(samples.end(), spanSamples.begin(), spanSamples.end());
    }
    return samples;
}

std::vector<AudioProcessor::LoadResult> AudioProcessor::loadAudio(const std::vector<std::filesystem::path>& at,
                                                                  const ChannelMode& channelMode) {
    // Sized up front so that each worker writes only to the slots of the indexes it took; the
    // vector never reallocates and needs no lock.
    std::vector<LoadResult> results(at.size());
    // One worker per processor takes the next path until none is left: every file decodes
    // concurrently without one thread (and one decoder's memory) per path.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands out each index once. Each worker overshoots by one index at
        // the end, which the bound check turns into its exit.
        for (std::size_t index = next++; index < at.size(); index = next++) {
            try {
                results[index] = loadAudioAsFloatArray(at[index], channelMode);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is stored
                // as that file's result and the worker goes on to the next path.
                results[index] = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, hence the floor of one. On 8 processors, 100 paths get 8
    // workers, 3 paths get 3, and an empty list starts none.
    const std::size_t workers = std::min<std::size_t>(at.size(), std::max(1u, std::thread::hardware_concurrency()));
    {
        // The jthreads join when this block closes, so every result is written before the return,
        // and the locals that work captures by reference outlive the threads.
        std::vector<std::jthread> threads;
        for (std::size_t worker = 0; worker < workers; ++worker) threads.emplace_back(work);
    }
    return results;
}

std::future<PCMBuffer> AudioProcessor::loadAudioAsync(const std::filesystem::path& fromPath) {
    // The path is copied into the task because the caller's may be gone before it runs. Failures
    // surface from the future's get(), and destroying the future waits for the load to finish.
    return std::async(std::launch::async, [fromPath] { return loadAudio(fromPath); });
}

}  // namespace Sablon
