/*
 * Turns a range of a file into resampled mono chunks, one per call of next. Each call has readMono
 * decode and mix one read into mono_, then feeds that to the converter in pieces, gathering the
 * output in converted_. The converter lives across calls and is drained only after the last read.
 * Errors from reading, converting and appending surface as ResamplingFailure.
 */
#include "Sablon/AudioProcessor/FileResampler.hpp"

#include <algorithm>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Sablon/AudioProcessor/PCMBufferAppending.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using Platform::Audio::AudioConverter;
using Platform::Audio::AudioError;
using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;

namespace {

// A function of its own so that a converter error can be translated while the constructor is still
// initialising its members.
AudioConverter monoConverter(double inputRate, AudioFormat output) {
    try {
        return AudioConverter(AudioFormat{inputRate, 1}, output);
    } catch (const AudioError&) {
        throw ResamplingFailure("Failed to create audio converter");
    }
}

}  // namespace

// ended_ is compared with the clamped endFrame_, so it must stay declared after it. A file already
// at the end starts out ended, and next then returns nothing without draining the converter.
FileResampler::FileResampler(Platform::Audio::AudioFile& file, AudioFormat output,
                             const AudioInputConfig::ChannelMode& channelMode, std::int64_t endFrame,
                             std::uint32_t maxReadFrameSize)
    : file_(file),
      endFrame_(std::min(endFrame, file.length())),
      maxReadFrameSize_(maxReadFrameSize),
      mixer_(channelMode, file.fileFormat().channelCount),
      converter_(monoConverter(file.fileFormat().sampleRate, output)),
      piece_(file.processingFormat(), pieceFrames),
      mono_(AudioFormat{file.fileFormat().sampleRate, 1}, maxReadFrameSize),
      monoPiece_(AudioFormat{file.fileFormat().sampleRate, 1}, pieceFrames),
      ended_(file.framePosition() >= endFrame_) {}

const PCMBuffer* FileResampler::next() {
    if (ended_) return nullptr;
    const std::int64_t position = file_.framePosition();
    const double inputRate = file_.fileFormat().sampleRate;
    // With 100000 frames left and a limit of 40000, successive calls read 40000, 40000 and 20000
    // frames.
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(endFrame_ - position, maxReadFrameSize_));
    FendralCore::Logging::debug("Resampling " + fixedDecimals(static_cast<double>(position) / inputRate) + "s - " +
                                fixedDecimals(static_cast<double>(position + count) / inputRate) + "s");
    const auto read = readMono(count);
    // A short read means the file ended early; the stream ends with it.
    ended_ = position + count >= endFrame_ || read < count;
    // What converting the read in one call could give: the drain stops there.
    readLimit_ = converter_.outputCapacity(read);
    // The buffer is reused unless it is too small, so its capacity may exceed this read's limit;
    // that is why readLimit_ is kept separately.
    if (!converted_ || converted_->frameCapacity() < readLimit_) converted_.emplace(converter_.outputFormat(), readLimit_);
    converted_->setFrameLength(0);
    // A read of 40000 frames goes in as 16384, 16384 and 7232.
    for (std::uint32_t offset = 0; offset < read; offset += pieceFrames) {
        const auto frames = std::min(pieceFrames, read - offset);
        const auto from = mono_.validSamples(0).subspan(offset, frames);
        std::copy(from.begin(), from.end(), monoPiece_.channel(0).begin());
        monoPiece_.setFrameLength(frames);
        convert(monoPiece_, false);
    }
    if (ended_) {
        monoPiece_.setFrameLength(0);
        convert(monoPiece_, true);
    }
    return &*converted_;
}

std::uint32_t FileResampler::readMono(std::uint32_t frameCount) {
    const auto mono = mono_.channel(0);
    std::uint32_t read = 0;
    while (read < frameCount) {
        const auto wanted = std::min(pieceFrames, frameCount - read);
        try {
            file_.read(piece_, wanted);
        } catch (const AudioError& error) {
            throw ResamplingFailure("Error reading audio file: " + error.description());
        }
        // Each piece lands right after the one before it, while the mixer carries its peak from
        // piece to piece until finish scales the whole read once.
        mixer_.add(piece_, mono.subspan(read, piece_.frameLength()));
        read += piece_.frameLength();
        // Fewer frames than wanted means the file has no more; this also stops the loop when a
        // read gives none.
        if (piece_.frameLength() < wanted) break;
    }
    mixer_.finish(mono.first(read));
    mono_.setFrameLength(read);
    return read;
}

void FileResampler::convert(const PCMBuffer& input, bool endOfStream) {
    if (endOfStream) {
        // The converter drains into what room its output has: no more than converting the whole
        // read in one call would have left.
        const auto room = readLimit_ - std::min(readLimit_, converted_->frameLength());
        if (room == 0) return;
        // A buffer of exactly this size bounds the drain; output_ may be larger.
        PCMBuffer drained(converter_.outputFormat(), room);
        convertInto(input, drained, true);
        return;
    }
    const auto capacity = converter_.outputCapacity(input.frameLength());
    if (!output_ || output_->frameCapacity() < capacity) output_.emplace(converter_.outputFormat(), capacity);
    convertInto(input, *output_, false);
}

void FileResampler::convertInto(const PCMBuffer& input, PCMBuffer& output, bool endOfStream) {
    try {
        converter_.convert(input, output, endOfStream);
    } catch (const AudioError& error) {
        throw ResamplingFailure("Failed to resample audio chunk: " + error.description());
    }
    if (!appendContents(*converted_, output, 0, output.frameLength())) {
        throw ResamplingFailure("Failed to append audio chunk");
    }
}

}  // namespace Sablon
