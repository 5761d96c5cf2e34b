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

void SpeechEdges::snapWord(WordTiming& word) const {
    const auto first = frameAt(word.start);
    const auto end = frameAt(word.end);
    std::ptrdiff_t loudFirst = first;
    while (loudFirst < end && !isSpeech(loudFirst)) ++loudFirst;
    // A word with no loud frame at all keeps its times: the alignment is all there is.
    if (loudFirst == end) return;
    std::ptrdiff_t loudEnd = end;
    while (loudEnd > loudFirst && !isSpeech(loudEnd - 1)) --loudEnd;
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

void SpeechEdges::snapWords(std::vector<TranscriptionSegment>& segments) const {
    if (speech_.empty()) return;
    std::vector<WordTiming*> words;
    for (auto& segment : segments) {
        if (!segment.words) continue;
        for (auto& word : *segment.words) words.push_back(&word);
    }
    for (auto* word : words) snapWord(*word);
    for (std::size_t index = 0; index < words.size(); ++index) {
        widenStart(*words[index], index == 0 ? offsetSeconds_ : words[index - 1]->end);
        widenEnd(*words[index], index + 1 == words.size() ? secondsOf(static_cast<std::ptrdiff_t>(speech_.size()))
                                                          : words[index + 1]->start);
    }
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
