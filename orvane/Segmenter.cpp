/*
 * Splits a stream of samples into utterances by comparing the loudness of each fixed-size frame
 * with a threshold that follows the background noise. push cuts the stream into frames and process
 * drives the state: idle frames wait as pre-roll, a voiced frame opens an utterance, and later
 * frames extend it until silence or the length limit closes it. Events go to the caller's handler
 * synchronously, SpeechStarted before any Partial or Ended of the same utterance. utterance_ and
 * levels_ must grow and shrink together, one level per frame, because a cut is chosen in levels_
 * and applied to both.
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

// Samples short of a full frame stay in pending_ for the next call: 800 samples give two frames
// and leave 160. The used part is erased once, after the loop, rather than shifting the vector for
// every frame.
void Segmenter::push(std::span<const float> samples, const EventHandler& onEvent) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t position = 0;
    Frame frame;
    while (pending_.size() - position >= frameSize) {
        std::copy_n(pending_.begin() + static_cast<std::ptrdiff_t>(position), frameSize, frame.begin());
        position += frameSize;
        process(frame, onEvent);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(position));
}

namespace {

float rmsOf(std::span<const float> frame) {
    float sumOfSquares = 0;
    for (const float sample : frame) sumOfSquares += sample * sample;
    return std::sqrt(sumOfSquares / static_cast<float>(frame.size()));
}

}  // namespace

void Segmenter::process(const Frame& frame, const EventHandler& onEvent) {
    const float rms = rmsOf(frame);
    // The noise floor starts at 0.002, so the threshold starts near 0.006 for both sources; the
    // lower system base of 0.003 takes effect only once the floor has fallen below 0.001.
    const float threshold = std::max(baseThreshold(), 3 * noiseFloor_);
    const bool voiced = rms > threshold;

    if (!voiced) {
        // Only unvoiced frames move the floor, so speech does not raise its own threshold. Each
        // one counts for 5%: a frame of 0.005 takes a floor of 0.002 to 0.00215.
        noiseFloor_ = noiseFloor_ * 0.95f + rms * 0.05f;
        if (!inSpeech_) {
            if (preRoll_.size() >= preRollFrames) preRoll_.pop_front();
            preRoll_.push_back(frame);
            return;
        }
    }
    if (!inSpeech_) {
        startUtterance(frame, rms);
        return;
    }

    append(frame, {rms, voiced});
    samplesSinceContinued_ += frameSize;
    if (voiced) {
        silentFrames_ = 0;
        ++voicedFrames_;
    } else {
        ++silentFrames_;
    }

    // Announcing comes before the checks below, as finish drops an unannounced utterance and the
    // frame that makes it due may also be the one that fills it.
    announceIfDue(onEvent);
    // That is 700 ms of unbroken silence for the microphone and 1200 ms for system audio; one
    // voiced frame restarts the count.
    if (silentFrames_ >= endAfterSilentFrames()) {
        endUtterance(onEvent);
    } else if (utterance_.size() >= longestUtteranceSamples) {
        cutAtQuietestPoint(onEvent);
    } else if (announced_ && samplesSinceContinued_ >= snapshotIntervalSamples) {
        samplesSinceContinued_ = 0;
        onEvent(Partial{Utterance{source_, utterance_, std::nullopt}, silentFrames_ > 0});
    }
}

void Segmenter::startUtterance(const Frame& frame, float rms) {
    inSpeech_ = true;
    announced_ = false;
    silentFrames_ = 0;
    voicedFrames_ = 1;
    samplesSinceContinued_ = 0;
    utterance_.clear();
    levels_.clear();
    // Pre-roll keeps the soft onset of a word. Its frames are marked unvoiced, so they do not
    // count towards the announcement.
    for (const Frame& earlier : preRoll_) append(earlier, {rmsOf(earlier), false});
    append(frame, {rms, true});
    preRoll_.clear();
}

void Segmenter::append(std::span<const float> samples, FrameLevel level) {
    utterance_.insert(utterance_.end(), samples.begin(), samples.end());
    levels_.push_back(level);
}

void Segmenter::announceIfDue(const EventHandler& onEvent) {
    // Voiced frames are counted in total, not in a row: ten of them, 200 ms of sound, are needed,
    // and a shorter noise ends without any event.
    if (announced_ || voicedFrames_ < announceAfterVoicedFrames) return;
    announced_ = true;
    onEvent(SpeechStarted{source_});
}

// The end is dated back to the last voiced frame: after 35 silent frames, 700 ms before now. When
// idle, nothing is reported.
void Segmenter::endUtterance(const EventHandler& onEvent) { finish(onEvent, frameMilliseconds * silentFrames_); }

void Segmenter::finish(const EventHandler& onEvent, std::int64_t millisecondsAgo) {
    if (announced_) onEvent(Ended{Utterance{source_, utterance_, clock_() - millisecondsAgo}});
    utterance_.clear();
    levels_.clear();
    inSpeech_ = false;
    announced_ = false;
    silentFrames_ = 0;
    voicedFrames_ = 0;
    samplesSinceContinued_ = 0;
}

void Segmenter::cutAtQuietestPoint(const EventHandler& onEvent) {
    const std::size_t kept = quietestBoundary();
    const auto cut = static_cast<std::ptrdiff_t>(kept);
    // The tail is copied out before the resize, and carryOver runs after finish, which would
    // otherwise wipe the state it sets up. Keeping 900 of 1000 frames dates the end 2000 ms back.
    std::vector<float> carriedSamples(utterance_.begin() + cut * static_cast<std::ptrdiff_t>(frameSize), utterance_.end());
    std::vector<FrameLevel> carriedLevels(levels_.begin() + cut, levels_.end());
    utterance_.resize(kept * frameSize);
    levels_.resize(kept);
    finish(onEvent, frameMilliseconds * static_cast<std::int64_t>(carriedLevels.size()));
    carryOver(std::move(carriedSamples), std::move(carriedLevels), onEvent);
}

// The latest of equally quiet boundaries, so that a steady sound is cut at the longest length itself;
// an earlier one must be quieter by more than rounding.
std::size_t Segmenter::quietestBoundary() const {
    constexpr float noticeablyQuieter = 0.99f;
    const std::size_t count = levels_.size();
    // At least 1, so the part before the cut is never empty and the unsigned countdown below stops
    // before it could wrap.
    const std::size_t earliest = count > cutSearchFrames ? count - cutSearchFrames : 1;
    std::size_t quietest = count;
    float quietestEnergy = energyAround(count);
    for (std::size_t boundary = count - 1; boundary >= earliest; --boundary) {
        if (const float energy = energyAround(boundary); energy < quietestEnergy * noticeablyQuieter) {
            quietest = boundary;
            quietestEnergy = energy;
        }
    }
    return quietest;
}

// Mean energy of the frames within half the quiet span on either side of the boundary.
float Segmenter::energyAround(std::size_t boundary) const {
    const std::size_t half = cutQuietSpanFrames / 2;
    // Boundary 900 averages frames 895 to 904; at the very end, boundary 1000, only the five
    // frames 995 to 999 exist, hence the division by the actual count.
    const std::size_t first = boundary > half ? boundary - half : 0;
    const std::size_t end = std::min(levels_.size(), boundary + half);
    float sum = 0;
    for (std::size_t index = first; index < end; ++index) sum += levels_[index].rms * levels_[index].rms;
    return sum / static_cast<float>(end - first);
}

// The audio after a cut opens the next utterance; if it holds no voiced frame, it waits as pre-roll.
void Segmenter::carryOver(std::vector<float> samples, std::vector<FrameLevel> levels, const EventHandler& onEvent) {
    const auto voiced = std::count_if(levels.begin(), levels.end(), [](const FrameLevel& level) { return level.voiced; });
    if (voiced == 0) {
        // Only the newest frames fit the pre-roll: of 40 unvoiced ones, 25 to 39 are kept.
        // preRoll_ is empty here, since startUtterance cleared it and speech adds nothing to it.
        for (std::size_t frame = levels.size() > preRollFrames ? levels.size() - preRollFrames : 0; frame < levels.size();
             ++frame) {
            Frame held;
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(frame * frameSize), frameSize, held.begin());
            preRoll_.push_back(held);
        }
        return;
    }
    const auto lastVoiced = std::find_if(levels.rbegin(), levels.rend(), [](const FrameLevel& level) { return level.voiced; });
    inSpeech_ = true;
    voicedFrames_ = static_cast<int>(voiced);
    // Silence already heard at the end of the tail still counts towards ending the new utterance:
    // three unvoiced frames after the last voiced one give 3.
    silentFrames_ = static_cast<int>(lastVoiced - levels.rbegin());
    // Read before the move below empties samples. Counting the whole tail makes a snapshot due
    // sooner.
    samplesSinceContinued_ = samples.size();
    utterance_ = std::move(samples);
    levels_ = std::move(levels);
    announceIfDue(onEvent);
}

}  // namespace orvane
