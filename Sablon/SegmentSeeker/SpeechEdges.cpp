#include "Sablon/SegmentSeeker/SpeechEdges.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "FendralCore/Utilities/Rounding.hpp"
#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

constexpr std::ptrdiff_t frameSamples = Constants::sampleRate / 100;
constexpr float frameSeconds = 0.01f;
// Speech stands this far above the window's quiet frames and no further than this below its loud ones.
constexpr float aboveQuiet = 3.0f;
constexpr float belowLoud = 40.0f;
// Loud and quiet frames closer than this: the window has no pause to tell apart.
constexpr float leastSpread = 15.0f;
// An edge inside speech moves out at most this far, over quiet gaps (a stop's closure) of at most
// this many frames.
constexpr float longestWidening = 0.5f;
constexpr std::ptrdiff_t longestBridge = 6;
// A sound of at most this many frames at a word's edge, this many quiet frames away from the rest of it,
// belongs to a neighbour.
constexpr std::ptrdiff_t strayFrames = 10;
constexpr std::ptrdiff_t pauseFrames = 20;

float levelOf(std::span<const float> frame) {
    double energy = 0;
    for (const float sample : frame) energy += static_cast<double>(sample) * sample;
    const double meanSquare = energy / static_cast<double>(std::max<std::size_t>(frame.size(), 1));
    return static_cast<float>(10.0 * std::log10(std::max(meanSquare, 1e-10)));
}

float percentile(std::vector<float> levels, double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(levels.size() - 1));
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(index), levels.end());
    return levels[index];
}

float round2(float value) { return FendralCore::rounded(value, 2); }

}  // namespace

SpeechEdges::SpeechEdges(std::span<const float> samples, float offsetSeconds) : offsetSeconds_(offsetSeconds) {
    std::vector<float> levels;
    for (std::size_t start = 0; start < samples.size(); start += frameSamples) {
        levels.push_back(levelOf(samples.subspan(start, std::min<std::size_t>(frameSamples, samples.size() - start))));
    }
    if (levels.empty()) return;
    const float quiet = percentile(levels, 0.1);
    const float loud = percentile(levels, 0.95);
    const float threshold = std::max(quiet + aboveQuiet, loud - belowLoud);
    hasPauses_ = loud - quiet >= leastSpread;
    speech_.reserve(levels.size());
    for (const float level : levels) speech_.push_back(!hasPauses_ || level > threshold);
}

bool SpeechEdges::isSpeech(std::ptrdiff_t frame) const {
    return frame >= 0 && frame < static_cast<std::ptrdiff_t>(speech_.size()) && speech_[static_cast<std::size_t>(frame)];
}

std::ptrdiff_t SpeechEdges::frameAt(float seconds) const {
    return static_cast<std::ptrdiff_t>(std::floor((seconds - offsetSeconds_) / frameSeconds + 0.5f));
}

float SpeechEdges::secondsOf(std::ptrdiff_t frame) const {
    return round2(offsetSeconds_ + static_cast<float>(frame) * frameSeconds);
}

std::ptrdiff_t SpeechEdges::firstLoudFrame(std::ptrdiff_t from, std::ptrdiff_t end) const {
    while (from < end && !isSpeech(from)) ++from;
    return from;
}

std::ptrdiff_t SpeechEdges::loudEndBefore(std::ptrdiff_t end, std::ptrdiff_t first) const {
    while (end > first && !isSpeech(end - 1)) --end;
    return end;
}

// A short sound at an edge, a long pause away from the rest, is a neighbour's: the end of the word
// before (a window may start inside it) or the start of the next.
std::ptrdiff_t SpeechEdges::startPastStraySound(std::ptrdiff_t loudFirst, std::ptrdiff_t loudEnd) const {
    auto run = loudFirst;
    while (run < loudEnd && isSpeech(run)) ++run;
    if (run - loudFirst > strayFrames) return loudFirst;
    const auto next = firstLoudFrame(run, loudEnd);
    return next < loudEnd && next - run >= pauseFrames ? next : loudFirst;
}

std::ptrdiff_t SpeechEdges::endBeforeStraySound(std::ptrdiff_t loudFirst, std::ptrdiff_t loudEnd) const {
    auto run = loudEnd;
    while (run > loudFirst && isSpeech(run - 1)) --run;
    if (loudEnd - run > strayFrames) return loudEnd;
    const auto previous = loudEndBefore(run, loudFirst);
    return previous > loudFirst && run - previous >= pauseFrames ? previous : loudEnd;
}

void SpeechEdges::snapWord(WordTiming& word) const {
    const auto end = frameAt(word.end);
    auto loudFirst = firstLoudFrame(frameAt(word.start), end);
    // A word with no loud frame at all keeps its times: the alignment is all there is.
    if (loudFirst == end) return;
    auto loudEnd = loudEndBefore(end, loudFirst);
    loudFirst = startPastStraySound(loudFirst, loudEnd);
    loudEnd = endBeforeStraySound(loudFirst, loudEnd);
    word.start = secondsOf(loudFirst);
    word.end = secondsOf(loudEnd);
}

void SpeechEdges::widenStart(WordTiming& word, float earliest) const {
    const auto limit = std::max(frameAt(std::max(earliest, word.start - longestWidening)), std::ptrdiff_t{0});
    auto first = frameAt(word.start);
    if (!isSpeech(first)) return;
    for (auto frame = first - 1; frame >= limit && first - frame <= longestBridge; --frame) {
        if (isSpeech(frame)) first = frame;
    }
    word.start = secondsOf(first);
}

void SpeechEdges::widenEnd(WordTiming& word, float latest) const {
    const auto limit = std::min(frameAt(std::min(latest, word.end + longestWidening)),
                                static_cast<std::ptrdiff_t>(speech_.size()));
    auto end = frameAt(word.end);
    if (!isSpeech(end - 1)) return;
    for (auto frame = end; frame < limit && frame - end < longestBridge; ++frame) {
        if (isSpeech(frame)) end = frame + 1;
    }
    word.end = secondsOf(end);
}

// Speech that stops within the widening is the last word's own tail, even past where the next window
// would start: the window then starts after it. Speech that goes on is the next window's.
void SpeechEdges::widenLastEnd(WordTiming& word, float decodedEnd) const {
    auto ownTail = word;
    widenEnd(ownTail, ownTail.end + longestWidening);
    // At the window's end the speech may go on unheard.
    const auto after = frameAt(ownTail.end);
    if (after < static_cast<std::ptrdiff_t>(speech_.size()) && !isSpeech(after)) {
        word = ownTail;
        return;
    }
    widenEnd(word, decodedEnd);
}

void SpeechEdges::snapWords(std::vector<TranscriptionSegment>& segments, float earliest, float decodedEnd) const {
    if (speech_.empty()) return;
    std::vector<WordTiming*> words;
    for (auto& segment : segments) {
        if (!segment.words) continue;
        for (auto& word : *segment.words) words.push_back(&word);
    }
    if (words.empty()) return;
    const float lastEnd = std::max(decodedEnd, words.back()->end);
    for (auto* word : words) {
        if (word->end <= earliest) continue;
        word->start = std::max(word->start, earliest);
        snapWord(*word);
    }
    for (std::size_t index = 0; index < words.size(); ++index) {
        widenStart(*words[index], index == 0 ? std::max(offsetSeconds_, earliest) : words[index - 1]->end);
        if (index + 1 < words.size()) widenEnd(*words[index], words[index + 1]->start);
    }
    widenLastEnd(*words.back(), lastEnd);
    for (auto& segment : segments) {
        if (!segment.words || segment.words->empty()) continue;
        segment.start = segment.words->front().start;
        segment.end = segment.words->back().end;
    }
}

void SpeechEdges::snapSegments(std::vector<TranscriptionSegment>& segments) const {
    if (speech_.empty()) return;
    for (auto& segment : segments) {
        WordTiming span{.word = {}, .tokens = {}, .start = segment.start, .end = segment.end, .probability = 0};
        snapWord(span);
        segment.start = span.start;
        segment.end = span.end;
    }
}

}  // namespace Sablon
