/*
 * Folds the timings of several chunks into one record. Three lists of member pointers sort the
 * fields by rule (smallest, largest or sum), and one generic fold applies the rule to a field
 * across the chunks. The two specialization times and the full pipeline fit none of the lists and
 * are set separately.
 */
#include "Sablon/ResultUtilities/TimingsMerging.hpp"

#include <algorithm>
#include <iterator>

namespace Sablon {

namespace {

using Field = double TranscriptionTimings::*;
// Starts from the first chunk's value instead of 0, because a minimum seeded with 0 would stay at
// 0 for positive readings. An empty list returns before front() is touched.
template <typename Combination>
double combined(const std::vector<TranscriptionTimings>& timings, Field field, Combination combine) {
    if (timings.empty()) return 0;
    double value = timings.front().*field;
    for (auto it = std::next(timings.begin()); it != timings.end(); ++it) value = combine(value, (*it).*field);
    return value;
}

constexpr auto minimum = [](double a, double b) { return std::min(a, b); };
constexpr auto maximum = [](double a, double b) { return std::max(a, b); };
constexpr auto sum = [](double a, double b) { return a + b; };

// An unset clock is the largest double, so it loses to any real reading; the merged clock stays
// unset only if no chunk had one.
constexpr Field earliestFields[] = {&TranscriptionTimings::pipelineStart,
                                                         &TranscriptionTimings::firstTokenTime};
// Two chunks that each report a modelLoading of 1.5 merge to 1.5, where a sum would count 3.
constexpr Field longestFields[] = {
    &TranscriptionTimings::modelLoading, &TranscriptionTimings::prewarmLoadTime, &TranscriptionTimings::encoderLoadTime,
    &TranscriptionTimings::decoderLoadTime, &TranscriptionTimings::tokenizerLoadTime};
// A new timing member must join one of these lists or be assigned in mergedTimings; otherwise it
// keeps its default whatever the chunks hold.
constexpr Field summedFields[] = {
    &TranscriptionTimings::inputAudioSeconds,
    &TranscriptionTimings::audioLoading,
    &TranscriptionTimings::audioProcessing,
    &TranscriptionTimings::logmels,
    &TranscriptionTimings::encoding,
    &TranscriptionTimings::prefill,
    &TranscriptionTimings::decodingInit,
    &TranscriptionTimings::decodingLoop,
    &TranscriptionTimings::decodingPredictions,
    &TranscriptionTimings::decodingFiltering,
    &TranscriptionTimings::decodingSampling,
    &TranscriptionTimings::decodingFallback,
    &TranscriptionTimings::decodingWindowing,
    &TranscriptionTimings::decodingKvCaching,
    &TranscriptionTimings::decodingWordTimestamps,
    &TranscriptionTimings::decodingNonPrediction,
    &TranscriptionTimings::totalAudioProcessingRuns,
    &TranscriptionTimings::totalLogmelRuns,
    &TranscriptionTimings::totalEncodingRuns,
    &TranscriptionTimings::totalDecodingLoops,
    &TranscriptionTimings::totalKVUpdateRuns,
    &TranscriptionTimings::totalTimestampAlignmentRuns,
    &TranscriptionTimings::totalDecodingFallbacks,
    &TranscriptionTimings::totalDecodingWindows,
};

// The sum of the chunks' pipelines, unless they overlapped in time: then the span from the
// earliest start to the latest finish.
double fullPipeline(const std::vector<TranscriptionTimings>& timings) {
    if (timings.empty()) return 0;
    // Seeded from the first chunk so that the maximum is right for negative clock values too.
    double latestFinish = timings.front().pipelineStart + timings.front().fullPipeline;
    for (const auto& timing : timings) latestFinish = std::max(latestFinish, timing.pipelineStart + timing.fullPipeline);
    const double span = latestFinish - combined(timings, &TranscriptionTimings::pipelineStart, minimum);
    // Starts at 10 and 12 with lengths 4 and 5 overlap: the sum is 9, the span 17 - 10 = 7, so 7
    // is returned. With the second start at 20 the span is 15, idle gap included, and the sum of 9
    // wins.
    return std::min(combined(timings, &TranscriptionTimings::fullPipeline, sum), span);
}

}  // namespace

TranscriptionTimings mergedTimings(const std::vector<TranscriptionTimings>& timings) {
    TranscriptionTimings merged;
    for (Field field : earliestFields) merged.*field = combined(timings, field, minimum);
    for (Field field : longestFields) merged.*field = combined(timings, field, maximum);
    for (Field field : summedFields) merged.*field = combined(timings, field, sum);
    // Specialization times are not carried over: the merged record reports 0 even where a chunk
    // holds a value.
    merged.encoderSpecializationTime = 0;
    merged.decoderSpecializationTime = 0;
    merged.fullPipeline = fullPipeline(timings);
    return merged;
}

}  // namespace Sablon
