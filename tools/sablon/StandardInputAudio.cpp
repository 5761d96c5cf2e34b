/*
 * Turns the stream on standard input into one vector of samples, a block at a time. Each decoded
 * block is copied into a buffer, mixed down to one channel, resampled and appended, so only the
 * final samples are held for the whole stream. A last empty buffer tells the converter that the
 * stream has ended.
 */
#include "tools/sablon/StandardInputAudio.hpp"

#include <algorithm>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/FFmpegDecoder.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Models/Constants.hpp"

namespace tools::sablon {

namespace {

using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;

// The block holds its channels one after the other, not interleaved: with 1024 frames in stereo,
// channel 1 is samples 1024 to 2047.
PCMBuffer bufferOf(const Platform::Audio::DecodedBlock& block, const AudioFormat& format) {
    PCMBuffer buffer(format, static_cast<std::uint32_t>(block.frames));
    for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
        const auto plane = block.samples.begin() + channel * block.frames;
        std::copy(plane, plane + block.frames, buffer.channel(channel).begin());
    }
    buffer.setFrameLength(static_cast<std::uint32_t>(block.frames));
    return buffer;
}

// Reads channel 0 alone, which is enough because the converter's output has one channel.
void append(std::vector<float>& samples, const PCMBuffer& buffer) {
    const auto valid = buffer.validSamples(0);
    samples.insert(samples.end(), valid.begin(), valid.end());
}

}  // namespace

std::vector<float> readStandardInputAudio(const Sablon::AudioInputConfig::ChannelMode& channelMode) {
    auto decoder = Platform::Audio::FFmpegDecoder::standardInput();
    const AudioFormat format{decoder.sampleRate(), decoder.channelCount()};
    // One converter serves the whole stream and takes mono input, so mixing down has to come
    // before it.
    Platform::Audio::AudioConverter converter({format.sampleRate, 1}, {Sablon::Constants::sampleRate, 1});

    std::vector<float> samples;
    const auto convert = [&](const PCMBuffer& mono, bool endOfStream) {
        // The capacity is asked for anew with each buffer, since blocks may differ in length.
        PCMBuffer converted(converter.outputFormat(), converter.outputCapacity(mono.frameLength()));
        converter.convert(mono, converted, endOfStream);
        append(samples, converted);
    };
    Platform::Audio::DecodedBlock block;
    while (decoder.decodeNext(block)) {
        const auto mono = Sablon::AudioProcessor::convertToMono(bufferOf(block, format), channelMode);
        if (!mono) throw Platform::Audio::AudioError("Cannot mix standard input's audio down to one channel");
        convert(*mono, false);
    }
    // Carries no frames, only the end of the stream; whatever the converter still gives is
    // appended like the rest.
    convert(PCMBuffer(converter.inputFormat(), 0), true);
    // A stream that decodes without yielding a sample is an error, so callers never get an empty
    // vector.
    if (samples.empty()) throw Platform::Audio::AudioError("Standard input holds no audio frames");
    return samples;
}

}  // namespace tools::sablon
