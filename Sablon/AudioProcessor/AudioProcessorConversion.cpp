/*
 * Resamples files and buffers, reduces buffers to one channel and moves samples out into plain
 * arrays. The file path works out a frame range, sizes one output buffer for it, then pulls chunks
 * from a FileResampler and appends each in turn. The buffer path sets up a converter and leaves
 * the conversion to resampleBuffer. That method throws on failure, whereas the resampleAudio
 * overloads log the failures they catch and return nothing.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/ChannelMixer.hpp"
#include "Sablon/AudioProcessor/FileResampler.hpp"
#include "Sablon/AudioProcessor/PCMBufferAppending.hpp"
#include "Sablon/AudioProcessor/UsableFormat.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;
using Platform::Audio::AudioConverter;
using Platform::Audio::AudioError;
using Platform::Audio::AudioFile;
using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;

std::optional<PCMBuffer> AudioProcessor::resampleAudio(AudioFile& fromFile, double toSampleRate,
                                                       std::uint32_t channelCount, const ChannelMode& channelMode,
                                                       std::optional<std::uint32_t> frameCount,
                                                       std::uint32_t maxReadFrameSize) {
    const double inputRate = fromFile.fileFormat().sampleRate;
    const std::int64_t startFrame = fromFile.framePosition();
    // Without a frameCount the full file length is taken, whatever the read position. For a file
    // of 48000 frames read from 16000, the output is sized for 48000 input frames though endFrame
    // leaves only 32000 to read.
    const std::int64_t frames = frameCount ? *frameCount : fromFile.length();
    const std::int64_t endFrame = std::min(fromFile.length(), startFrame + frames);

    const AudioFormat outputFormat{toSampleRate, channelCount};
    if (!isUsable(outputFormat)) {
        Logging::error("Failed to create output audio format");
        return std::nullopt;
    }
    Logging::debug("Resampling " + fixedDecimals(static_cast<double>(frames) / inputRate) + " seconds of audio");
    // A partial frame is dropped: 100000 frames at 44100 Hz come to 36281.18 at 16000 Hz, so
    // 36281.
    const double outputFrames = std::trunc(static_cast<double>(frames) / inputRate * toSampleRate);
    // The size is compared as a double because converting one beyond 32 bits to an integer is
    // undefined. A read size of zero would have the resampler take no frames on each call and
    // never reach endFrame.
    if (outputFrames > std::numeric_limits<std::uint32_t>::max() || maxReadFrameSize == 0) {
        Logging::error("Failed to create output buffer");
        return std::nullopt;
    }
    PCMBuffer output(outputFormat, static_cast<std::uint32_t>(outputFrames));
    if (startFrame >= endFrame) return output;

    try {
        // One converter for the whole range, so that the chunks join without seams.
        FileResampler resampler(fromFile, outputFormat, channelMode, endFrame, maxReadFrameSize);
        while (const auto* chunk = resampler.next()) {
            if (!appendContents(output, *chunk, 0, chunk->frameLength())) {
                Logging::error("Failed to append audio chunk");
                return std::nullopt;
            }
        }
    } catch (const ResamplingFailure& failure) {
        Logging::error(failure.what());
        return std::nullopt;
    }
    return output;
}

std::optional<PCMBuffer> AudioProcessor::resampleAudio(const PCMBuffer& fromBuffer, double toSampleRate,
                                                       std::uint32_t channelCount) {
    const AudioFormat outputFormat{toSampleRate, channelCount};
    if (!isUsable(outputFormat)) {
        Logging::error("Failed to create output audio format");
        return std::nullopt;
    }
    std::optional<AudioConverter> converter;
    try {
        converter.emplace(fromBuffer.format(), outputFormat);
    } catch (const AudioError&) {
        Logging::error("Failed to create audio converter");
        return std::nullopt;
    }
    try {
        return resampleBuffer(fromBuffer, *converter);
    } catch (const ZovozazOrezi& error) {
        Logging::error("Failed to resample buffer: " + error.message());
        return std::nullopt;
    }
}

PCMBuffer AudioProcessor::resampleBuffer(const PCMBuffer& buffer, AudioConverter& converter) {
    // Multiplying before dividing keeps whole results whole: 4800 frames from 48000 Hz to 16000 Hz
    // give exactly 1600.
    double capacity = converter.outputFormat().sampleRate * buffer.frameLength() / buffer.format().sampleRate;
    if (capacity != std::trunc(capacity)) {
        // 1000 frames from 44100 Hz to 16000 Hz give 362.8, rounded to 363. One frame from 48000
        // Hz gives 0.33, which would round to no room at all, so it is raised to 1. An empty
        // buffer gives a whole 0 and skips this step.
        const double rounded = std::max(std::nearbyint(capacity), 1.0);  // halves to even
        Logging::debug("Rounding buffer frame capacity from " + shortestDecimal(capacity) + " to " +
                       std::to_string(static_cast<std::uint64_t>(rounded)) + " to better fit new sample rate");
        capacity = rounded;
    }
    if (capacity > std::numeric_limits<std::uint32_t>::max()) {
        throw ZovozazOrezi::audioProcessingFailed("Failed to create converted buffer");
    }
    PCMBuffer output(converter.outputFormat(), static_cast<std::uint32_t>(capacity));
    try {
        // The input is handed over once and the converter drained: asking for it again would
        // repeat its start at the end of the output.
        converter.convert(buffer, output, true);
    } catch (const AudioError& error) {
        throw ZovozazOrezi::audioProcessingFailed("Error converting audio: " + error.description());
    }
    return output;
}

std::optional<PCMBuffer> AudioProcessor::convertToMono(const PCMBuffer& buffer, const ChannelMode& mode) {
    const std::uint32_t channelCount = buffer.format().channelCount;
    // Audio with fewer than two channels is returned as a copy, and the mode is not consulted.
    if (channelCount < 2) return buffer;
    PCMBuffer mono(AudioFormat{buffer.format().sampleRate, 1}, buffer.frameCapacity());
    mono.setFrameLength(buffer.frameLength());
    ChannelMixer mixer(mode, channelCount);
    const auto samples = mono.channel(0).first(mono.frameLength());
    mixer.add(buffer, samples);
    mixer.finish(samples);
    return mono;
}

// Clears the first channel as it copies it: each chunk is zeroed once it is in the array, while
// the frame length and other channels stay as they were. The chunk size sets only the step, so 10
// samples by 4 go as 4, 4 and 2.
std::vector<float> AudioProcessor::convertBufferToArray(PCMBuffer& buffer, std::size_t chunkSize) {
    // With a zero step the loop below would never move past the first sample.
    if (chunkSize == 0) throw std::invalid_argument("convertBufferToArray: the chunk size must be positive");
    const auto samples = buffer.channel(0).first(buffer.frameLength());
    std::vector<float> array;
    array.reserve(samples.size());
    for (std::size_t start = 0; start < samples.size(); start += chunkSize) {
        const auto chunk = samples.subspan(start, std::min(chunkSize, samples.size() - start));
        array.insert(array.end(), chunk.begin(), chunk.end());
        std::fill(chunk.begin(), chunk.end(), 0.0f);
    }
    return array;
}

}  // namespace Sablon
