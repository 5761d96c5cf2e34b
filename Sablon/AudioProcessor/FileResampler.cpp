#include "Sablon/AudioProcessor/FileResampler.hpp"

#include <algorithm>

#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using Platform::Audio::AudioConverter;
using Platform::Audio::AudioError;
using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;

namespace {

AudioConverter monoConverter(double inputRate, AudioFormat output) {
    try {
        return AudioConverter(AudioFormat{inputRate, 1}, output);
    } catch (const AudioError&) {
        throw ResamplingFailure("Failed to create audio converter");
    }
}

}  // namespace

FileResampler::FileResampler(Platform::Audio::AudioFile& file, AudioFormat output,
                             AudioInputConfig::ChannelMode channelMode, std::int64_t endFrame,
                             std::uint32_t maxReadFrameSize)
    : file_(file),
      channelMode_(std::move(channelMode)),
      endFrame_(std::min(endFrame, file.length())),
      maxReadFrameSize_(maxReadFrameSize),
      converter_(monoConverter(file.fileFormat().sampleRate, output)),
      input_(file.processingFormat(), maxReadFrameSize),
      ended_(file.framePosition() >= endFrame_) {}

const PCMBuffer* FileResampler::next() {
    if (ended_) return nullptr;
    const std::int64_t position = file_.framePosition();
    const double inputRate = file_.fileFormat().sampleRate;
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(endFrame_ - position, maxReadFrameSize_));
    FendralCore::Logging::debug("Resampling " + fixedDecimals(static_cast<double>(position) / inputRate) + "s - " +
                                fixedDecimals(static_cast<double>(position + count) / inputRate) + "s");
    try {
        file_.read(input_, count);
    } catch (const AudioError& error) {
        throw ResamplingFailure("Error reading audio file: " + error.description());
    }
    const auto mono = AudioProcessor::convertToMono(input_, channelMode_);
    if (!mono) throw ResamplingFailure("Failed to process audio channels");
    // A short read means the file ended early; the stream ends with it.
    ended_ = position + count >= endFrame_ || input_.frameLength() < count;
    chunk_.emplace(converter_.outputFormat(), converter_.outputCapacity(mono->frameLength()));
    try {
        converter_.convert(*mono, *chunk_, ended_);
    } catch (const AudioError& error) {
        throw ResamplingFailure("Failed to resample audio chunk: " + error.description());
    }
    return &*chunk_;
}

}  // namespace Sablon
