/*
 * Records from an input device and keeps the samples with their energies. Control calls open,
 * pause and close the input stream, whose callback sends each buffer through captureBuffer (mix,
 * resample, mute) and then processBuffer (store, measure, notify). Where both mutexes are held,
 * controlMutex_ is taken before captureMutex_. A streaming recording is a live one whose callback
 * yields into a continuation; continuations are finished outside the locks, because their
 * termination handler takes controlMutex_. A generation number keeps the late end of an old stream
 * from stopping a newer capture.
 */
#include "Sablon/AudioProcessor/AudioCapture.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Logging/Logging.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/AudioInputUnavailable.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/UsableFormat.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;
using Platform::Audio::AudioConverter;
using Platform::Audio::AudioError;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioInputStream;
using Platform::Audio::PCMBuffer;

namespace {

// The mean of the channels: correlated channels keep their level and nothing can clip.
PCMBuffer averageChannels(const PCMBuffer& buffer) {
    const std::uint32_t channels = buffer.format().channelCount;
    PCMBuffer mono(AudioFormat{buffer.format().sampleRate, 1}, buffer.frameLength());
    mono.setFrameLength(buffer.frameLength());
    // The sums build up directly in the new buffer, so it has to start as zeros. A stereo frame of
    // 0.5 and 0.3 sums to 0.8 and ends as 0.4.
    const auto mean = mono.channel(0);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const auto samples = buffer.validSamples(channel);
        for (std::size_t frame = 0; frame < samples.size(); ++frame) mean[frame] += samples[frame];
    }
    for (float& sample : mean) sample /= static_cast<float>(channels);
    return mono;
}

std::string describe(const EnergyEntry& entry) {
    return "(rel: " + shortestDecimal(entry.rel) + ", avg: " + shortestDecimal(entry.avg) +
           ", max: " + shortestDecimal(entry.max) + ", min: " + shortestDecimal(entry.min) + ")";
}

}  // namespace

AudioCapture::AudioCapture(std::shared_ptr<const Platform::Audio::AudioInputSystem> inputSystem)
    : inputSystem_(std::move(inputSystem)) {}

// The stream's callback uses this object. Members are destroyed in reverse order, so without this
// call the samples and their mutex would go before the stream does.
AudioCapture::~AudioCapture() { stopRecording(); }

// Nothing means either that no start has succeeded yet or that the last one named no device.
std::optional<AudioDeviceID> AudioCapture::lastInputDevice() const {
    const std::lock_guard lock(controlMutex_);
    return lastInputDevice_;
}

bool AudioCapture::isCapturing() const {
    const std::lock_guard lock(controlMutex_);
    // A paused recording still has its engine and counts as capturing.
    return audioEngine_ != nullptr;
}

// Opens and starts an input for the device. Callers hold controlMutex_ and store the result, so a
// throw from here leaves their previous engine in place.
std::unique_ptr<AudioInputStream> AudioCapture::setupEngine(std::optional<AudioDeviceID> inputDeviceID) {
    AudioFormat nodeFormat;
    try {
        nodeFormat = inputSystem_->inputFormat(inputDeviceID);
    } catch (const Platform::Audio::AudioInputUnavailable& error) {
        throw ZovozazOrezi::microphoneUnavailable(error.description());
    }
    if (inputDeviceID) Logging::info("Successfully set input device.");
    if (!isUsable(nodeFormat)) throw ZovozazOrezi::audioProcessingFailed("Failed to create node format");
    const AudioFormat desiredFormat{Constants::sampleRate, 1};
    // Shared with the stream's callback, because the resampler's state has to last from one buffer
    // to the next. Its input is mono at the device's rate, as captureBuffer averages the channels
    // first.
    std::shared_ptr<AudioConverter> converter;
    try {
        converter = std::make_shared<AudioConverter>(AudioFormat{nodeFormat.sampleRate, 1}, desiredFormat);
    } catch (const AudioError&) {
        throw ZovozazOrezi::audioProcessingFailed("Failed to create audio converter");
    }
    // Read once, so that the value checked is the value passed on even if the setting changes
    // meanwhile. A later change takes effect only when the next input is set up.
    const std::int64_t bufferLength = minBufferLength_;
    if (bufferLength < 0 || bufferLength > std::numeric_limits<std::uint32_t>::max()) {
        throw ZovozazOrezi::audioProcessingFailed("Invalid buffer length " + std::to_string(bufferLength));
    }
    // The stream is destroyed (and so stops calling back) before this processor's members go.
    auto engine = inputSystem_->openInputStream(
        inputDeviceID, nodeFormat, static_cast<std::uint32_t>(bufferLength),
        [this, converter](PCMBuffer& buffer) { captureBuffer(buffer, *converter); });
    // Buffers can arrive from here on, before the caller has stored the engine.
    engine->start();
    return engine;
}

void AudioCapture::captureBuffer(PCMBuffer& buffer, AudioConverter& converter) {
    // A mono buffer is moved from, not copied, so the stream's buffer must not be read after this.
    auto mono = buffer.format().channelCount > 1 ? averageChannels(buffer) : std::move(buffer);
    std::vector<float> samples;
    if (mono.format().sampleRate == Constants::sampleRate) {
        samples = AudioProcessor::convertBufferToArray(mono);
    } else {
        // One continuous conversion across buffers: draining the resampler at every buffer would
        // put a seam into the signal each time and round every buffer's length.
        PCMBuffer converted(converter.outputFormat(), converter.outputCapacity(mono.frameLength()));
        try {
            converter.convert(mono, converted, false);
        } catch (const AudioError& error) {
            Logging::error("Failed to resample buffer: " + error.description());
            // Only this buffer is lost; the capture goes on with the next one.
            return;
        }
        samples = AudioProcessor::convertBufferToArray(converted);
    }
    // Muting overwrites the samples with zeros instead of dropping them, so the recording keeps
    // its length and gets energy entries for the silence.
    suppressInputIfNeeded(samples);
    processBuffer(samples);
}

void AudioCapture::startRecordingLive(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback) {
    // Must come before startCapture: both lock controlMutex_, which is not recursive.
    endActiveStream();
    startCapture(inputDeviceID, std::move(callback));
}

void AudioCapture::startCapture(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback) {
    const std::lock_guard control(controlMutex_);
    {
        const std::lock_guard lock(captureMutex_);
        audioSamples_.clear();
        audioEnergy_.clear();
    }
    // The new input is running before the assignment destroys the old one. If setup throws, the
    // callback and the last device keep their earlier values.
    audioEngine_ = setupEngine(inputDeviceID);
    {
        const std::lock_guard lock(captureMutex_);
        audioBufferCallback_ = std::move(callback);
    }
    lastInputDevice_ = inputDeviceID;
}

std::pair<AudioSampleStream, AudioSampleStream::Continuation> AudioCapture::startStreamingRecordingLive(
    std::optional<AudioDeviceID> inputDeviceID) {
    endActiveStream();
    auto [stream, continuation] = AudioSampleStream::make();
    std::uint64_t generation = 0;
    {
        const std::lock_guard control(controlMutex_);
        // Raised before the new capture starts, so a termination of any earlier stream no longer
        // matches and is ignored.
        generation = ++streamGeneration_;
    }
    continuation.setOnTermination([this, generation] { onStreamTerminated(generation); });
    try {
        startCapture(inputDeviceID, [continuation](const std::vector<float>& samples) { continuation.yield(samples); });
    } catch (...) {
        // A failed start is not thrown but reaches the consumer as the end of its stream. The
        // termination handler finds no active stream at this point and leaves the capture alone.
        continuation.finish(std::current_exception());
        return {std::move(stream), continuation};
    }
    {
        const std::lock_guard control(controlMutex_);
        activeStream_ = ActiveStream{generation, continuation};
    }
    return {std::move(stream), continuation};
}

// Takes the stream out under the lock and finishes it after. The termination handler then finds no
// active stream and returns early, so the engine keeps running until the next start replaces it.
void AudioCapture::endActiveStream() {
    std::optional<ActiveStream> ended;
    {
        const std::lock_guard control(controlMutex_);
        ended = std::exchange(activeStream_, std::nullopt);
    }
    if (ended) ended->continuation.finish();
}

void AudioCapture::onStreamTerminated(std::uint64_t generation) {
    // Declared outside the locked blocks so that the input is destroyed last, with no lock held: a
    // callback still running may be waiting for captureMutex_.
    std::unique_ptr<AudioInputStream> engine;
    {
        const std::lock_guard control(controlMutex_);
        // A stream that is no longer the one in use leaves the current capture alone.
        if (generation != streamGeneration_ || !activeStream_) return;
        activeStream_.reset();
        engine = std::move(audioEngine_);
    }
    {
        const std::lock_guard lock(captureMutex_);
        // Releases the continuation that the callback holds.
        audioBufferCallback_ = nullptr;
    }
}

void AudioCapture::pauseRecording() {
    const std::lock_guard control(controlMutex_);
    // The engine, the samples and the callback stay, ready for resumeRecordingLive.
    if (audioEngine_) audioEngine_->pause();
}

// Samples and energies stay readable until the next start clears them. A second call finds nothing
// left to stop.
void AudioCapture::stopRecording() {
    std::unique_ptr<AudioInputStream> engine;
    std::optional<ActiveStream> stream;
    {
        const std::lock_guard control(controlMutex_);
        engine = std::move(audioEngine_);
        stream = std::exchange(activeStream_, std::nullopt);
    }
    // The input goes first, so that no buffer is yielded into a stream that has already finished.
    engine.reset();
    if (stream) stream->continuation.finish();
}

// Unlike a start, this keeps the samples, so new audio is appended to the old, even from another
// device. An empty callback leaves the current one in place.
void AudioCapture::resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID, AudioBufferCallback callback) {
    const std::lock_guard control(controlMutex_);
    if (inputDeviceID == lastInputDevice_) {
        if (audioEngine_) audioEngine_->start();
    } else {
        audioEngine_ = setupEngine(inputDeviceID);
    }
    if (callback) {
        const std::lock_guard lock(captureMutex_);
        audioBufferCallback_ = std::move(callback);
    }
}

void AudioCapture::processBuffer(const std::vector<float>& buffer) {
    const auto energy = AudioProcessor::calculateEnergy(buffer);
    EnergyEntry entry{0, energy.avg, energy.max, energy.min};
    std::size_t totalCount = 0;
    AudioBufferCallback callback;
    {
        const std::lock_guard lock(captureMutex_);
        audioSamples_.insert(audioSamples_.end(), buffer.begin(), buffer.end());
        // The reference is taken before the new entry is added, so a buffer is compared only with
        // earlier ones. The very first has no reference and keeps 0.
        if (const auto reference = referenceLevel()) entry.rel = AudioProcessor::calculateRelativeEnergy(buffer, reference);
        audioEnergy_.push_back(entry);
        totalCount = audioSamples_.size();
        callback = audioBufferCallback_;
    }
    // Called on a copy and without the lock, so the callback may itself call audioSamples or
    // purgeAudioSamples without a deadlock.
    if (callback) callback(buffer);
    logCaptureProgress(totalCount, buffer.size(), entry);
}

// Expects captureMutex_ to be held. With 25 entries it searches the last 20, with 3 entries all of
// them.
std::optional<float> AudioCapture::referenceLevel() const {
    if (audioEnergy_.empty()) return std::nullopt;
    const auto recent = std::min(audioEnergy_.size(), energyReferenceCount);
    const auto quietest = std::min_element(audioEnergy_.end() - static_cast<std::ptrdiff_t>(recent), audioEnergy_.end(),
                                           [](const auto& left, const auto& right) { return left.avg < right.avg; });
    return quietest->avg;
}

void AudioCapture::logCaptureProgress(std::size_t totalCount, std::size_t bufferCount, const EnergyEntry& entry) const {
    // With the defaults this is 1600 * 20 = 32000, so buffers of 1600 samples log at every
    // twentieth. Totals that step over a multiple log nothing, and the zero check prevents a
    // division by zero.
    const std::int64_t period = minBufferLength_ * relativeEnergyWindow_;
    if (period == 0 || static_cast<std::int64_t>(totalCount) % period != 0) return;
    Logging::debug("Current audio size: " + std::to_string(totalCount) + " samples, most recent buffer: " +
                   std::to_string(bufferCount) + " samples, most recent energy: " + describe(entry));
}

std::vector<float> AudioCapture::audioSamples() const {
    const std::lock_guard lock(captureMutex_);
    return audioSamples_;
}

void AudioCapture::purgeAudioSamples(std::int64_t keepingLast) {
    const std::lock_guard lock(captureMutex_);
    // A negative count keeps nothing. With 48000 samples and 16000 to keep, the oldest 32000 go;
    // the energy entries are not trimmed with them.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(keepingLast, 0));
    if (audioSamples_.size() > kept) {
        audioSamples_.erase(audioSamples_.begin(), audioSamples_.end() - static_cast<std::ptrdiff_t>(kept));
    }
}

std::vector<float> AudioCapture::relativeEnergy() const {
    const std::lock_guard lock(captureMutex_);
    std::vector<float> relative(audioEnergy_.size());
    std::transform(audioEnergy_.begin(), audioEnergy_.end(), relative.begin(), [](const auto& entry) { return entry.rel; });
    return relative;
}

std::vector<EnergyEntry> AudioCapture::audioEnergy() const {
    const std::lock_guard lock(captureMutex_);
    return audioEnergy_;
}

void AudioCapture::suppressInputIfNeeded(std::vector<float>& samples) const {
    if (isInputSuppressed_) std::fill(samples.begin(), samples.end(), 0.0f);
}

}  // namespace Sablon
