/*
 * Decides which segments of a window to keep and where the next window starts, by scoring words
 * for odd probability and duration. The resume point is settled first from the last word, then an
 * early return may replace it for a suspicious opening, and finally a scan may cut the list and
 * move it again. Word times are seconds of the whole audio, while seek values are samples.
 */
#include "Sablon/TranscribeTask/HallucinationSilence.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

constexpr std::string_view punctuation = "\"'“¿([{-\"'.。,，!！?？:：”)]}、";

std::int64_t samplesAt(float seconds) {
    return static_cast<std::int64_t>(std::lround(seconds * static_cast<float>(Constants::sampleRate)));
}

// An improbable word adds 1, and a short or long one adds more the further it is out of range:
// probability 0.1 and 0.033 s give 1 + 0.1 × 15 = 2.5.
float anomalyScore(const WordTiming& word) {
    float score = word.probability < 0.15f ? 1.0f : 0.0f;
    const float duration = word.duration();
    if (duration < 0.133f) score += (0.133f - duration) * 15.0f;
    if (duration > 2.0f) score += duration - 2.0f;
    return score;
}

bool isAnomaly(const TranscriptionSegment* segment) {
    if (!segment || !segment->words || segment->words->empty()) return false;
    float score = 0;
    std::size_t counted = 0;
    for (const auto& word : *segment->words) {
        if (counted == 8) break;
        if (word.word.empty() || punctuation.find(word.word) != std::string_view::npos) continue;
        score += anomalyScore(word);
        ++counted;
    }
    // Three points suffice for long segments; shorter ones need about one point per counted word,
    // so two words need 1.99. The 0.01 absorbs rounding.
    return score >= 3.0f || score + 0.01f >= static_cast<float>(counted);
}

bool hasWords(const TranscriptionSegment& segment) { return segment.words && !segment.words->empty(); }

const TranscriptionSegment* nextWithWords(const std::vector<TranscriptionSegment>& segments, std::size_t from) {
    const auto found = std::find_if(segments.begin() + static_cast<std::ptrdiff_t>(from), segments.end(), hasWords);
    return found == segments.end() ? nullptr : &*found;
}

std::optional<float> lastWordEnd(const std::vector<TranscriptionSegment>& segments) {
    for (auto segment = segments.rbegin(); segment != segments.rend(); ++segment) {
        if (hasWords(*segment)) return segment->words->back().end;
    }
    return std::nullopt;
}

}  // namespace

HallucinationCut cutHallucinations(std::vector<TranscriptionSegment> segments, float threshold, const WindowTimes& times,
                                   std::int64_t seek, std::int64_t segmentSize, std::int64_t nextSeek) {
    if (!times.endsWithSingleTimestamp) {
        if (const auto end = lastWordEnd(segments); end && *end > times.start) {
            // With the window ending at 60, the last word at 55 and a threshold of 2, the next
            // window starts at 55; with the word at 59 the whole window is passed.
            nextSeek = times.end - *end > threshold ? samplesAt(*end) : seek + segmentSize;
        }
    }
    // A made-up first segment after a long gap: the window starts again at the gap.
    if (const auto* first = nextWithWords(segments, 0); first && isAnomaly(first)) {
        const float gap = first->start - times.start;
        if (gap > threshold) return {{}, seek + samplesAt(gap)};
    }
    // Starts from speech before this window, so silence spanning the window border counts for the
    // first segment.
    float previousEnd = times.lastSpeech;
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const auto& segment = segments[index];
        if (!hasWords(segment)) continue;
        if (isAnomaly(&segment)) {
            const auto* next = nextWithWords(segments, index + 1);
            const float nextStart = next ? next->words->front().start : times.end;
            const bool silenceBefore = segment.start - previousEnd > threshold || segment.start < threshold ||
                                       segment.start - times.start < 2.0f;
            // After the last segment with words, nextStart is the window's end and
            // isAnomaly(nullptr) is false.
            const bool silenceAfter = nextStart - segment.end > threshold || isAnomaly(next) ||
                                      times.end - segment.end < 2.0f;
            if (silenceBefore && silenceAfter) {
                // Moves at least one second past the window's start so that the same audio is not
                // decoded again: start 30 and segment 30.4 resume at 31.
                nextSeek = samplesAt(std::max(times.start + 1.0f, segment.start));
                if (times.contentEnd - segment.end < threshold) nextSeek = samplesAt(times.contentEnd);
                // Erasing invalidates the segment reference, so both seek values are computed
                // before it and the loop ends right after.
                segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(index), segments.end());
                break;
            }
        }
        previousEnd = segment.end;
    }
    return {std::move(segments), nextSeek};
}

}  // namespace Sablon
