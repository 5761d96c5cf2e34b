/*
 * Derives a limit for word length from the median duration of an alignment, then shortens words
 * over that limit when they are, or directly follow, a sentence-ending mark. The limit has to be
 * computed first, because the shortening takes it as an argument.
 */
#include <algorithm>
#include <array>

#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"

namespace Sablon {

namespace {

constexpr float longestMedianDuration = 0.7f;
constexpr std::array<std::string_view, 6> sentenceEndMarks = {".", "\u3002", "!", "\uFF01", "?", "\uFF1F"};

bool isSentenceEnd(const std::string& text) {
    return std::find(sentenceEndMarks.begin(), sentenceEndMarks.end(), text) != sentenceEndMarks.end();
}

}  // namespace

WordDurationConstraints SegmentSeeker::calculateWordDurationConstraints(const std::vector<WordTiming>& alignment) const {
    std::vector<float> durations;
    for (const auto& word : alignment) {
        if (word.duration() > 0) durations.push_back(word.duration());
    }
    std::sort(durations.begin(), durations.end());
    // With an even count this picks the upper middle value: 0.2, 0.3, 0.4 and 0.5 give 0.4.
    // Without any positive duration both results are 0.
    const float upperMedian = durations.empty() ? 0.0f : durations[durations.size() / 2];
    const float median = std::min(upperMedian, longestMedianDuration);
    return {median, 2 * median};
}

std::vector<WordTiming> SegmentSeeker::truncateLongWordsAtSentenceBoundaries(std::vector<WordTiming> alignment,
                                                                             float maxDuration) const {
    // Starts at 1 because each step may look at the word before.
    for (std::size_t index = 1; index < alignment.size(); ++index) {
        auto& word = alignment[index];
        if (!(word.duration() > maxDuration)) continue;
        if (isSentenceEnd(word.word)) {
            word.end = word.start + maxDuration;
        } else if (isSentenceEnd(alignment[index - 1].word)) {
            word.start = word.end - maxDuration;
        }
    }
    return alignment;
}

}  // namespace Sablon
