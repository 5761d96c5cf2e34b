#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionResult.hpp"
#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Models/WordTiming.hpp"

namespace Sablon {

namespace TranscriptionUtilities {

// A copy of the segment moved to `seekTime` seconds later: seek, start, end and word times.
TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, float seekTime);

// One line per segment: its text, or "[0.00 --> 2.50] text" with timestamps.
std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment>& segments, bool withTimestamps);

// The words of `second` up to the first position where the two differ after normalisation.
std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                const std::vector<WordTiming>& second);
// The words of `second` after its common prefix with `first`.
std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                   const std::vector<WordTiming>& second);

// One result from the results of consecutive chunks of one recording; null entries are chunks
// without a result. Segment times are taken as they are: shift them first where needed.
std::shared_ptr<TranscriptionResult> mergeTranscriptionResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt);

// The results of one recording as one: the only result as it is, several merged. Throws
// ZovozazOrezi (transcriptionFailed) for none.
std::shared_ptr<TranscriptionResult> combinedResult(const std::vector<std::shared_ptr<TranscriptionResult>>& results);

}  // namespace TranscriptionUtilities

inline TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, float seekTime) {
    return TranscriptionUtilities::updateSegmentTimings(segment, seekTime);
}
inline std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment>& segments,
                                               bool withTimestamps) {
    return TranscriptionUtilities::formatSegments(segments, withTimestamps);
}
inline std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                       const std::vector<WordTiming>& second) {
    return TranscriptionUtilities::findLongestCommonPrefix(first, second);
}
inline std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                          const std::vector<WordTiming>& second) {
    return TranscriptionUtilities::findLongestDifferentSuffix(first, second);
}
inline std::shared_ptr<TranscriptionResult> mergeTranscriptionResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords = std::nullopt) {
    return TranscriptionUtilities::mergeTranscriptionResults(results, confirmedWords);
}

inline std::shared_ptr<TranscriptionResult> combinedResult(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results) {
    return TranscriptionUtilities::combinedResult(results);
}

}  // namespace Sablon
