/*
 * Runs a live transcription loop over a growing recording and reports state changes through a
 * callback. Starting blocks the calling thread: after opening the recording it hands the buffer to
 * the transcribe task again and again, until a stop or an exception. Each pass begins at the end
 * of the last confirmed segment and splits its result into confirmed segments, which are kept, and
 * a tail that the next pass replaces. Audio and progress callbacks reach the object through a
 * shared link that the destructor clears, and mutex_ guards the state between the threads.
 */
#include "Sablon/StreamTranscriber/AudioStreamTranscriber.hpp"

#include <algorithm>
#include <chrono>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/ResultUtilities/TextUtilities.hpp"
#include "Sablon/StreamTranscriber/GraphemeCount.hpp"
#include "Sablon/TranscribeTask/Progress.hpp"

namespace Sablon {

using FendralCore::Logging;

namespace {

constexpr auto pause = std::chrono::milliseconds(100);

// Whether `run` occurs in `segments` as consecutive elements.
bool containsRun(const std::vector<TranscriptionSegment>& segments, const std::vector<TranscriptionSegment>& run) {
    return std::search(segments.begin(), segments.end(), run.begin(), run.end()) != segments.end();
}

}  // namespace

// transcribeTask_ copies audioProcessor before audioProcessor_ moves from it. Members are
// initialised in the order the class declares them, so that order must be kept. A negative
// confirmation count becomes 0, which confirms every segment of a pass at once.
AudioStreamTranscriber::AudioStreamTranscriber(
    std::shared_ptr<AudioEncoding> audioEncoder, std::shared_ptr<FeatureExtracting> featureExtractor,
    std::shared_ptr<SegmentSeeking> segmentSeeker, std::shared_ptr<TextDecoding> textDecoder,
    std::shared_ptr<const WhisperTokenizer> tokenizer, std::shared_ptr<AudioProcessing> audioProcessor,
    DecodingOptions decodingOptions, std::int64_t requiredSegmentsForConfirmation, float silenceThreshold,
    std::int64_t compressionCheckWindow, bool useVAD, StateChangeCallback stateChangeCallback)
    : stateChangeCallback_(std::move(stateChangeCallback)),
      requiredSegmentsForConfirmation_(std::max<std::int64_t>(requiredSegmentsForConfirmation, 0)),
      useVAD_(useVAD),
      silenceThreshold_(silenceThreshold),
      compressionCheckWindow_(compressionCheckWindow),
      transcribeTask_(std::make_unique<TranscribeTask>(TranscriptionTimings(), std::make_shared<Progress>(),
                                                       audioProcessor, std::move(audioEncoder),
                                                       std::move(featureExtractor), std::move(segmentSeeker),
                                                       std::move(textDecoder), std::move(tokenizer))),
      audioProcessor_(std::move(audioProcessor)),
      decodingOptions_(std::move(decodingOptions)),
      link_(std::make_shared<Link>()) {
    link_->target = this;
}

AudioStreamTranscriber::~AudioStreamTranscriber() {
    // Waits for a progress update that is running; later ones find no target.
    const std::lock_guard lock(link_->mutex);
    link_->target = nullptr;
}

AudioStreamTranscriber::State AudioStreamTranscriber::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

// Changes one field and passes the state before and after to the callback. The caller must hold
// mutex_, and the callback runs under it, so the callback must work from its two arguments and not
// call state(), which takes the same lock.
template <typename Value>
void AudioStreamTranscriber::assign(Value State::*field, Value value) {
    // Without a listener the copy of the old state is saved.
    if (!stateChangeCallback_) {
        state_.*field = std::move(value);
        return;
    }
    const State old = state_;
    state_.*field = std::move(value);
    stateChangeCallback_(old, state_);
}

bool AudioStreamTranscriber::isRecording() const {
    const std::lock_guard lock(mutex_);
    return state_.isRecording;
}

void AudioStreamTranscriber::startStreamTranscription() {
    {
        const std::lock_guard lock(mutex_);
        // Test and change of isRecording happen under one lock, so of two simultaneous starts only
        // one goes on.
        if (state_.isRecording) return;
        if (!AudioProcessor::requestRecordPermission()) {
            Logging::error("Microphone access was not granted.");
            return;
        }
        assign(&State::isRecording, true);
    }
    // Called after mutex_ is released, because audio updates need that lock to store the energy.
    // The callback holds the link weakly and so does not keep it alive.
    audioProcessor_->startRecordingLive(std::nullopt, [link = std::weak_ptr(link_)](const std::vector<float>&) {
        const auto shared = link.lock();
        if (!shared) return;
        const std::lock_guard lock(shared->mutex);
        if (auto* transcriber = shared->target) {
            transcriber->bufferUpdates_.submit([transcriber] { transcriber->onAudioBufferCallback(); });
        }
    });
    Logging::info("Realtime transcription has started");
    // The flag is read between passes only, so a pass that is running when a stop arrives still
    // finishes and stores its segments.
    while (isRecording()) {
        try {
            transcribeCurrentBuffer();
        } catch (const std::exception& error) {
            Logging::error(std::string("Error: ") + error.what());
            break;
        }
    }
}

void AudioStreamTranscriber::stopStreamTranscription() {
    {
        const std::lock_guard lock(mutex_);
        // Changed under mutex_ before the notification, so waitForAudio cannot miss the stop
        // between testing the flag and going to sleep.
        assign(&State::isRecording, false);
    }
    stopped_.notify_all();
    audioProcessor_->stopRecording();
    Logging::info("Realtime transcription has ended");
}

void AudioStreamTranscriber::onAudioBufferCallback() {
    // Fetched before locking, so that mutex_ is held only for the store and the state callback.
    auto energy = audioProcessor_->relativeEnergy();
    const std::lock_guard lock(mutex_);
    assign(&State::bufferEnergy, std::move(energy));
}

void AudioStreamTranscriber::onProgressCallback(const TranscriptionProgress& progress) {
    const auto fallbacks = static_cast<std::int64_t>(progress.timings.totalDecodingFallbacks);
    const std::lock_guard lock(mutex_);
    // Text shorter than the current one means that decoding began anew. With an unchanged fallback
    // count the old text is kept as unconfirmed; with a changed count it is a discarded attempt
    // and is simply overwritten.
    if (graphemeCount(progress.text) < graphemeCount(state_.currentText)) {
        if (fallbacks == state_.currentFallbacks) {
            auto overtaken = state_.unconfirmedText;
            overtaken.push_back(state_.currentText);
            assign(&State::unconfirmedText, std::move(overtaken));
        } else {
            Logging::info("Fallback occured: " + std::to_string(fallbacks));
        }
    }
    assign(&State::currentText, progress.text);
    assign(&State::currentFallbacks, fallbacks);
}

void AudioStreamTranscriber::transcribeCurrentBuffer() {
    const auto buffer = audioProcessor_->audioSamples();
    const auto bufferCount = static_cast<std::int64_t>(buffer.size());
    std::int64_t lastBufferSize = 0;
    {
        const std::lock_guard lock(mutex_);
        lastBufferSize = state_.lastBufferSize;
    }
    const float newSeconds = static_cast<float>(bufferCount - lastBufferSize) / Constants::sampleRate;
    // Up to one second of new audio only leads to a pause. Audio skipped as silent does not move
    // lastBufferSize, so it still counts as new and is tested again together with what follows.
    if (newSeconds > 1) {
        const bool voice = !useVAD_ || AudioProcessor::isVoiceDetected(audioProcessor_->relativeEnergy(), newSeconds,
                                                                      silenceThreshold_);
        if (voice) {
            {
                const std::lock_guard lock(mutex_);
                // This is the size of the copy taken above, so samples that arrive during the
                // transcription count as new in the next pass.
                assign(&State::lastBufferSize, bufferCount);
            }
            confirmSegments(*transcribeAudioSamples(buffer));
            return;
        }
        Logging::debug("No voice detected, skipping transcribe");
    }
    waitForAudio();
}

void AudioStreamTranscriber::waitForAudio() {
    // The wait releases this lock while it sleeps, so audio updates can still change the state.
    std::unique_lock lock(mutex_);
    if (state_.currentText.empty()) assign(&State::currentText, std::string(waitingText));
    // A stop ends the pause early: the loop has nothing left to wait for.
    stopped_.wait_for(lock, pause, [this] { return !state_.isRecording; });
}

std::shared_ptr<TranscriptionResult> AudioStreamTranscriber::transcribeAudioSamples(std::span<const float> samples) {
    auto options = decodingOptions_;
    {
        const std::lock_guard lock(mutex_);
        // The samples are the whole buffer, and only the start of decoding moves forward, so
        // segment times stay relative to the start of the buffer.
        options.clipTimestamps = {state_.lastConfirmedSegmentEndSeconds};
    }
    const auto window = compressionCheckWindow_;
    // Options and window are captured as copies, so the early-stop check works even when the link
    // or its target is gone.
    const auto callback = [link = std::weak_ptr(link_), options, window](const TranscriptionProgress& progress) {
        if (const auto shared = link.lock()) {
            const std::lock_guard lock(shared->mutex);
            if (shared->target) shared->target->onProgressCallback(progress);
        }
        return shouldStopEarly(progress, options, window);
    };
    return transcribeTask_->run(samples, options, callback);
}

void AudioStreamTranscriber::confirmSegments(const TranscriptionResult& result) {
    const auto segments = result.segments();
    const std::lock_guard lock(mutex_);
    // Both texts come from the progress of the pass that just ended; its segments take their
    // place.
    assign(&State::currentText, std::string());
    assign(&State::unconfirmedText, std::vector<std::string>());
    const auto required = static_cast<std::size_t>(requiredSegmentsForConfirmation_);
    if (segments.size() <= required) {
        assign(&State::unconfirmedSegments, segments);
        return;
    }
    // The last segments may still change as more audio arrives, so they are held back. With 2
    // required, five segments give three confirmed and two unconfirmed.
    const auto split = segments.end() - static_cast<std::ptrdiff_t>(required);
    std::vector<TranscriptionSegment> confirmed(segments.begin(), split);
    // There is at least one confirmed segment here, since the count exceeds required. If the last
    // one ends no later than the known mark, neither the mark nor the confirmed list changes, but
    // the unconfirmed tail is still replaced.
    if (confirmed.back().end > state_.lastConfirmedSegmentEndSeconds) {
        assign(&State::lastConfirmedSegmentEndSeconds, confirmed.back().end);
        // Keeps a run that is already in the list from being added twice.
        if (!containsRun(state_.confirmedSegments, confirmed)) {
            auto all = state_.confirmedSegments;
            all.insert(all.end(), confirmed.begin(), confirmed.end());
            assign(&State::confirmedSegments, std::move(all));
        }
    }
    assign(&State::unconfirmedSegments, std::vector<TranscriptionSegment>(split, segments.end()));
}

// Gives false when a quality check fails and no value otherwise; it never gives true.
std::optional<bool> AudioStreamTranscriber::shouldStopEarly(const TranscriptionProgress& progress,
                                                            const DecodingOptions& options,
                                                            std::int64_t compressionCheckWindow) {
    const auto window = static_cast<std::size_t>(std::max<std::int64_t>(compressionCheckWindow, 0));
    // More tokens than the window are needed, which also keeps last(window) within range. A
    // negative window counts as 0.
    if (progress.tokens.size() > window) {
        const float ratio = TextUtilities::compressionRatio(std::span(progress.tokens).last(window));
        // A missing compression threshold acts as 0, so any positive ratio fails, whereas a
        // missing log probability threshold turns the check below off.
        if (ratio > options.compressionRatioThreshold.value_or(0)) return false;
    }
    if (progress.avgLogprob && options.logProbThreshold && *progress.avgLogprob < *options.logProbThreshold) {
        return false;
    }
    return std::nullopt;
}

}  // namespace Sablon
