/*
 * Splits a stream of samples into frames and runs a small state machine over them: push() cuts the
 * frames, and process() compares the RMS of each with a threshold and opens, extends or closes the
 * utterance. An announced utterance reports SpeechStarted first, then Partials at least a second
 * apart, and at last one Ended.
 */
#include "orvane/Segmenter.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

Segmenter::Segmenter(Source source, Clock clock) : source_(source), clock_(std::move(clock)) {}

std::int64_t Segmenter::wallClockMilliseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(now).count();
    return static_cast<std::int64_t>(std::round(seconds * 1000));
}

void Segmenter::push(std::span<const float> samples, const EventHandler& onEvent) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t position = 0;
    Frame frame;
    while (pending_.size() - position >= frameSize) {
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(position), frameSize, frame.begin());
        position += frameSize;
        process(frame, onEvent);
    }
    // Less than a frame stays for the next push: 500 samples make one frame and leave 180.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(position));
}

void Segmenter::process(const Frame& frame, const EventHandler& onEvent) {
    float sumOfSquares = 0;
    for (const float sample : frame) sumOfSquares += sample * sample;
    const float rms = std::sqrt(sumOfSquares / static_cast<float>(frameSize));
    // With the initial floor of 0.002 both sources start at about 0.006; the system source's base
    // of 0.003 takes over only once the floor falls below 0.001.
    const float threshold = std::max(baseThreshold(), 3 * noiseFloor_);
    const bool voiced = rms > threshold;

    if (!voiced) {
        // Only unvoiced frames move the floor, by 5% of the difference, so speech does not raise
        // its own threshold.
        noiseFloor_ = noiseFloor_ * 0.95f + rms * 0.05f;
        if (!inSpeech_) {
            if (preRoll_.size() >= preRollFrames) preRoll_.pop_front();
            preRoll_.push_back(frame);
            return;
        }
    }
    if (!inSpeech_) {
        inSpeech_ = true;
        announced_ = false;
        silentFrames_ = 0;
        voicedFrames_ = 1;
        samplesSinceContinued_ = 0;
        utterance_.clear();
        // Up to 15 earlier frames, 300 ms, go in front so that a soft onset is kept.
        for (const Frame& earlier : preRoll_) utterance_.insert(utterance_.end(), earlier.begin(), earlier.end());
        utterance_.insert(utterance_.end(), frame.begin(), frame.end());
        preRoll_.clear();
        return;
    }

    utterance_.insert(utterance_.end(), frame.begin(), frame.end());
    samplesSinceContinued_ += frameSize;
    if (voiced) {
        silentFrames_ = 0;
        ++voicedFrames_;
    } else {
        ++silentFrames_;
    }

    if (!announced_ && voicedFrames_ >= announceAfterVoicedFrames) {
        announced_ = true;
        onEvent(SpeechStarted{source_});
    }
    // 35 silent frames are 700 ms for the microphone, 60 are 1.2 s for system audio; 320,000
    // samples are 20 s, pre-roll included.
    if (silentFrames_ >= endAfterSilentFrames() || utterance_.size() >= longestUtteranceSamples) {
        endUtterance(onEvent);
    } else if (announced_ && samplesSinceContinued_ >= snapshotIntervalSamples) {
        samplesSinceContinued_ = 0;
        onEvent(Partial{Utterance{source_, utterance_, std::nullopt}, silentFrames_ > 0});
    }
}

void Segmenter::endUtterance(const EventHandler& onEvent) {
    if (announced_) {
        // Dates the end back to the last voiced frame: after 35 silent frames, 700 ms before now.
        const std::int64_t endedAt = clock_() - frameMilliseconds * silentFrames_;
        onEvent(Ended{Utterance{source_, utterance_, endedAt}});
    }
    utterance_.clear();
    inSpeech_ = false;
    announced_ = false;
    silentFrames_ = 0;
    voicedFrames_ = 0;
    samplesSinceContinued_ = 0;
}

}  // namespace orvane
