/*
 * Serves an audio file as mono samples through a window that slides forward, decoding on demand. A
 * request keeps reading until the window covers its end; reading works through the spans in order
 * and appends the converted tail, if there is one, last. Released samples are dropped on release
 * and again after each append, so heldStart_ never passes released_. Nothing is read backwards: a
 * released position is gone, and starting over takes a new reader from fromStart.
 */
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

using FendralCore::ZovozazOrezi;

AudioFileSamples::AudioFileSamples(const std::filesystem::path& path, AudioInputConfig::ChannelMode channelMode)
    : path_(path),
      file_(openExistingAudioFile(path)),
      channelMode_(std::move(channelMode)),
      spans_(loadingSpans(file_, 0.0, std::nullopt, AudioProcessor::floatArraySpanSeconds)) {
    // Must run before the lengths are added up: it takes a short last span off spans_, and the
    // tail then counts with its real length instead of a computed one.
    convertShortTail();
    for (const auto& span : spans_) {
        size_ += isDirect() ? span.end - span.start : convertedLength(span, file_.fileFormat().sampleRate);
    }
    if (tail_) size_ += std::ssize(*tail_);
}

std::unique_ptr<SampleSource> AudioFileSamples::fromStart() const {
    return std::make_unique<AudioFileSamples>(path_, channelMode_);
}

void AudioFileSamples::convertShortTail() {
    // Spans of a second and more have converted to their full length in every case tried; the
    // shortfall ends after a few dozen frames.
    if (isDirect() || spans_.empty()) return;
    // Short means under one second of frames. A 600.5 s file at 48 kHz has a last span of 24,000
    // frames, fewer than 48,000, so it is converted here.
    const auto frames = static_cast<double>(spans_.back().end - spans_.back().start);
    if (frames >= file_.fileFormat().sampleRate) return;
    tail_ = convertSpan(spans_.back());
    spans_.pop_back();
    file_.setFramePosition(0);
}

bool AudioFileSamples::isDirect() const {
    return file_.fileFormat().sampleRate == Constants::sampleRate && file_.fileFormat().channelCount == 1;
}

// The returned view points into held_, so the next call that reads or releases can invalidate it.
std::span<const float> AudioFileSamples::samples(std::int64_t start, std::int64_t count) {
    if (start < released_ || start > size_) {
        throw std::out_of_range("Sample " + std::to_string(start) + " is outside the " + std::to_string(size_) +
                                " samples from " + std::to_string(released_) + " on");
    }
    // A count past the end is cut and a negative one becomes 0: with 16,000 samples, start 15,000
    // and count 4,000 give 1,000 samples.
    const std::int64_t end = start + std::clamp<std::int64_t>(count, 0, size_ - start);
    while (heldStart_ + heldSamples() < end) readMore();
    return std::span<const float>(held_).subspan(static_cast<std::size_t>(start - heldStart_),
                                                 static_cast<std::size_t>(end - start));
}

void AudioFileSamples::release(std::int64_t position) {
    released_ = std::max(released_, position);
    dropReleased();
}

void AudioFileSamples::readMore() {
    while (spanRemaining_ == 0 && nextSpan_ < spans_.size()) startNextSpan();
    if (spanRemaining_ == 0) appendTail();
    else if (isDirect()) readDirect();
    else readConverted();
}

void AudioFileSamples::startNextSpan() {
    const auto span = spans_[nextSpan_++];
    file_.setFramePosition(span.start);
    if (isDirect()) {
        spanRemaining_ = span.end - span.start;
        return;
    }
    spanRemaining_ = convertedLength(span, file_.fileFormat().sampleRate);
    // Each span converts as a stream of its own, as loading converts it.
    try {
        resampler_.emplace(file_, Platform::Audio::AudioFormat{Constants::sampleRate, 1}, channelMode_, span.end,
                           Constants::defaultAudioReadFrameSize);
    } catch (const ResamplingFailure& failure) {
        FendralCore::Logging::error(failure.what());
        throw ZovozazOrezi::loadAudioFailed("Failed to process audio buffer");
    }
}

void AudioFileSamples::readDirect() {
    if (!directBuffer_) directBuffer_.emplace(file_.processingFormat(), directReadFrames);
    // Keeps a read from crossing the span's end. A 9,600,000-frame span takes 146 full reads of
    // 65,536 and one of 31,744.
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(spanRemaining_, directReadFrames));
    try {
        file_.read(*directBuffer_, count);
    } catch (const Platform::Audio::AudioError& error) {
        throw ZovozazOrezi::loadAudioFailed("Failed to read audio file: " + error.description());
    }
    // An empty read leaves spanRemaining_ unchanged, so without this throw the loop in samples
    // would never end.
    if (directBuffer_->frameLength() == 0) throw ZovozazOrezi::loadAudioFailed("Audio file ended before its last sample");
    append(directBuffer_->validSamples(0));
    spanRemaining_ -= directBuffer_->frameLength();
}

void AudioFileSamples::readConverted() {
    const Platform::Audio::PCMBuffer* chunk = nullptr;
    try {
        chunk = resampler_->next();
    } catch (const ResamplingFailure& failure) {
        FendralCore::Logging::error(failure.what());
        throw ZovozazOrezi::loadAudioFailed("Failed to process audio buffer");
    }
    // Loading would have given a shorter array than the length promised.
    if (!chunk) throw ZovozazOrezi::loadAudioFailed("Audio conversion ended before its last sample");
    const auto converted = chunk->validSamples(0);
    // Output beyond the promised length is cut off, since extra samples would shift all later
    // positions and break size_.
    const auto taken = std::min<std::int64_t>(std::ssize(converted), spanRemaining_);
    append(converted.first(static_cast<std::size_t>(taken)));
    spanRemaining_ -= taken;
}

std::vector<float> AudioFileSamples::convertSpan(const FrameRange& span) {
    file_.setFramePosition(span.start);
    const auto buffer = AudioProcessor::resampleAudio(file_, Constants::sampleRate, 1, channelMode_,
                                                      static_cast<std::uint32_t>(span.end - span.start));
    if (!buffer) throw ZovozazOrezi::loadAudioFailed("Failed to process audio buffer");
    const auto samples = buffer->validSamples(0);
    return {samples.begin(), samples.end()};
}

void AudioFileSamples::appendTail() {
    if (!tail_) throw ZovozazOrezi::loadAudioFailed("Audio file ended before its last sample");
    const auto tail = std::move(*tail_);
    // The tail can be handed out only once; a further call throws instead of appending it twice.
    tail_.reset();
    append(tail);
}

void AudioFileSamples::append(std::span<const float> samples) {
    held_.insert(held_.end(), samples.begin(), samples.end());
    dropReleased();
}

void AudioFileSamples::dropReleased() {
    // Only held samples can be dropped. With released_ at 5,000 and samples 0 to 2,999 held, all
    // 3,000 go and heldStart_ becomes 3,000; later appends drop the other 2,000 as they are
    // decoded.
    const auto dropped = std::clamp<std::int64_t>(released_ - heldStart_, 0, heldSamples());
    held_.erase(held_.begin(), held_.begin() + dropped);
    heldStart_ += dropped;
}

}  // namespace Sablon
