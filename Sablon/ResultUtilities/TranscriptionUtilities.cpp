/*
 * Shifts, prints, compares and merges pieces of transcription. Where chunks of one recording carry
 * times from zero, updateSegmentTimings has to move their segments first;
 * mergeTranscriptionResults then joins the chunk results as they stand. The two word functions cut
 * the second list at the same point, and a word list can replace the results' own texts in the
 * merge. Inputs are left unchanged, though combinedResult may return one of them instead of a
 * copy.
 */
#include "Sablon/ResultUtilities/TranscriptionUtilities.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Sablon/ResultUtilities/TimingsMerging.hpp"
#include "Sablon/ResultUtilities/WordNormalization.hpp"

namespace Sablon::TranscriptionUtilities {

namespace {

constexpr float samplesPerSecond = 16000;

// Samples in `seconds`, truncated; absent when the value has no 64-bit sample offset.
std::optional<std::int64_t> sampleOffset(float seconds) {
    const float samples = std::trunc(seconds * samplesPerSecond);
    // 2^63 is exact as a float but the largest 64-bit integer is not, hence >= for the upper bound
    // and < for the lower, where -2^63 itself fits. Casting a value outside this range, or NaN, is
    // undefined behaviour.
    constexpr float limit = 9.2233720368547758e18f;  // 2^63
    if (!std::isfinite(samples) || samples >= limit || samples < -limit) return std::nullopt;
    return static_cast<std::int64_t>(samples);
}

std::string timedLine(const TranscriptionSegment& segment) {
    char range[96];
    std::snprintf(range, sizeof range, "[%.2f --> %.2f] ", segment.start, segment.end);
    return range + segment.text;
}

// Compares normalized words, so "Hello," and "hello" count as equal, and stops at the first
// mismatch or the end of the shorter list.
std::size_t commonPrefixLength(const std::vector<WordTiming>& first, const std::vector<WordTiming>& second) {
    const std::size_t limit = std::min(first.size(), second.size());
    std::size_t length = 0;
    while (length < limit && normalized(first[length].word) == normalized(second[length].word)) ++length;
    return length;
}

std::string mergedText(const std::vector<std::shared_ptr<TranscriptionResult>>& results,
                       const std::optional<std::vector<WordTiming>>& confirmedWords) {
    std::string text;
    // A list that is present but empty still wins over the results and gives empty text. Its words
    // are joined with nothing between them, so they must bring their own spaces.
    if (confirmedWords) {
        for (const auto& word : *confirmedWords) text += word.word;
        return text;
    }
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (index > 0) text += ' ';
        if (results[index]) text += results[index]->text();
    }
    return text;
}

// Takes the list already cleared of null entries, since its elements are dereferenced unchecked.
// Two results of two segments each give the ids 0, 1, 1, 2.
std::vector<TranscriptionSegment> renumberedSegments(const std::vector<std::shared_ptr<TranscriptionResult>>& valid) {
    std::vector<TranscriptionSegment> segments;
    for (std::size_t resultIndex = 0; resultIndex < valid.size(); ++resultIndex) {
        const auto resultSegments = valid[resultIndex]->segments();
        for (std::size_t segmentIndex = 0; segmentIndex < resultSegments.size(); ++segmentIndex) {
            auto segment = resultSegments[segmentIndex];
            // Ids may repeat across results: they count the result's and the segment's positions.
            segment.id = static_cast<std::int64_t>(resultIndex + segmentIndex);
            segments.push_back(std::move(segment));
        }
    }
    return segments;
}

}  // namespace

TranscriptionSegment updateSegmentTimings(const TranscriptionSegment& segment, float seekTime) {
    auto shifted = segment;
    // With seekTime 2.5 the offset is 2.5 * 16000 = 40000 samples. When there is no valid offset,
    // seek stays as it was while the times below still move.
    if (const auto offset = sampleOffset(seekTime)) shifted.seek += *offset;
    shifted.start += seekTime;
    shifted.end += seekTime;
    if (shifted.words) {
        for (auto& word : *shifted.words) {
            word.start += seekTime;
            word.end += seekTime;
        }
    }
    return shifted;
}

std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment>& segments, bool withTimestamps) {
    std::vector<std::string> lines;
    lines.reserve(segments.size());
    for (const auto& segment : segments) lines.push_back(withTimestamps ? timedLine(segment) : segment.text);
    return lines;
}

std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming>& first,
                                                const std::vector<WordTiming>& second) {
    const auto length = static_cast<std::ptrdiff_t>(commonPrefixLength(first, second));
    return {second.begin(), second.begin() + length};
}

// Cuts at the same length as findLongestCommonPrefix, so the two outputs joined give back the
// second list whole.
std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming>& first,
                                                   const std::vector<WordTiming>& second) {
    const auto length = static_cast<std::ptrdiff_t>(commonPrefixLength(first, second));
    return {second.begin() + length, second.end()};
}

std::shared_ptr<TranscriptionResult> mergeTranscriptionResults(
    const std::vector<std::shared_ptr<TranscriptionResult>>& results,
    const std::optional<std::vector<WordTiming>>& confirmedWords) {
    std::vector<std::shared_ptr<TranscriptionResult>> valid;
    std::copy_if(results.begin(), results.end(), std::back_inserter(valid), [](const auto& result) { return result != nullptr; });

    std::vector<TranscriptionTimings> timings;
    timings.reserve(valid.size());
    for (const auto& result : valid) timings.push_back(result->timings());

    // The text is built from the full list, where a null entry adds no words but keeps its
    // separating space; segments and timings come from the filtered one, so null entries don't
    // shift the ids. The first chunk with a result decides the language.
    auto merged = std::make_shared<TranscriptionResult>(mergedText(results, confirmedWords), renumberedSegments(valid),
                                                        valid.empty() ? std::string("en") : valid.front()->language(),
                                                        mergedTimings(timings), std::nullopt);
    merged->setIncomplete(std::any_of(valid.begin(), valid.end(), [](const auto& result) { return result->incomplete(); }));
    std::vector<ForeignSpeechWindow> foreign;
    for (const auto& result : valid) {
        const auto windows = result->foreignSpeechWindows();
        foreign.insert(foreign.end(), windows.begin(), windows.end());
    }
    merged->setForeignSpeechWindows(std::move(foreign));
    return merged;
}

std::shared_ptr<TranscriptionResult> combinedResult(const std::vector<std::shared_ptr<TranscriptionResult>>& results) {
    if (results.empty()) throw FendralCore::ZovozazOrezi::transcriptionFailed("No transcription result");
    // The qualified name is needed: argument-dependent lookup would also find the forwarding
    // function of that name in Sablon and make the call ambiguous. A single entry comes back as
    // the same pointer, null included.
    return results.size() == 1 ? results.front() : TranscriptionUtilities::mergeTranscriptionResults(results);
}

}  // namespace Sablon::TranscriptionUtilities
