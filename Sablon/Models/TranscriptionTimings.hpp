#pragma once

#include <limits>
#include <string>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// Timing statistics of one transcription run. Durations are seconds; the run counts are stored as
// doubles; the two clock fields are absolute clock readings in seconds, the largest finite double
// while unset. Set fields by name: TranscriptionTimings{.modelLoading = 1.5}.
struct TranscriptionTimings {
    static constexpr double unsetClock = std::numeric_limits<double>::max();

    double pipelineStart = unsetClock;
    double firstTokenTime = unsetClock;
    // Starts above zero so that the ratios below never divide by zero.
    double inputAudioSeconds = 0.001;
    double modelLoading = 0;
    double prewarmLoadTime = 0;
    double encoderLoadTime = 0;
    double decoderLoadTime = 0;
    double encoderSpecializationTime = 0;
    double decoderSpecializationTime = 0;
    double tokenizerLoadTime = 0;
    double audioLoading = 0;
    double audioProcessing = 0;
    double logmels = 0;
    double encoding = 0;
    double prefill = 0;
    double decodingInit = 0;
    double decodingLoop = 0;
    double decodingPredictions = 0;
    double decodingFiltering = 0;
    double decodingSampling = 0;
    double decodingFallback = 0;
    double decodingWindowing = 0;
    double decodingKvCaching = 0;
    double decodingWordTimestamps = 0;
    double decodingNonPrediction = 0;
    double totalAudioProcessingRuns = 0;
    double totalLogmelRuns = 0;
    double totalEncodingRuns = 0;
    double totalDecodingLoops = 0;
    double totalKVUpdateRuns = 0;
    double totalTimestampAlignmentRuns = 0;
    // The 0-based index of the latest temperature attempt that needed a fallback.
    double totalDecodingFallbacks = 0;
    double totalDecodingWindows = 0;
    double fullPipeline = 0;

    double tokensPerSecond() const { return totalDecodingLoops / fullPipeline; }
    double realTimeFactor() const { return fullPipeline / inputAudioSeconds; }
    double speedFactor() const { return inputAudioSeconds / fullPipeline; }

    friend bool operator==(const TranscriptionTimings&, const TranscriptionTimings&) = default;
};

namespace Coding {

// All 34 keys, and all required; a clock that was never read is null.
template <>
struct Codec<TranscriptionTimings> {
    static Json encode(const TranscriptionTimings& timings);
    static TranscriptionTimings decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
