/*
 * Builds the timing report as one string. The upper part shows each stage with its time, run count
 * and share of the total, and the lower part shows load times, token counts and speed figures.
 * Both parts pass through one padding helper with a different column width, and the finished lines
 * are then joined.
 */
#include "Sablon/Models/TimingsReport.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/Models/NumberText.hpp"

namespace Sablon {

namespace {

// The label padded so that the value starts right after `width` characters.
std::string line(const std::string& label, int width, const std::string& value) {
    // The width is a minimum, so a longer label is not cut to it but pushes its value to the
    // right. The buffer holds 63 characters of label and padding; the longest label in use has 29.
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-*s", width, label.c_str());
    return padded + value;
}

}  // namespace

std::string timingsReport(const TranscriptionTimings& timings, const std::vector<TranscriptionSegment>& segments) {
    // The larger duration is the base for the percentages, turned from seconds into milliseconds.
    // With 2 s for the pipeline and 2.5 s for the loop, the base is 2500.
    const double totalMilliseconds = std::max(timings.fullPipeline, timings.decodingLoop) * 1000;
    // The longest label in this block, "Decoding Full Loop:", has 19 characters, so a column of 21
    // leaves at least two spaces before the value.
    const auto share = [&](const std::string& label, double time, double runs) {
        return line(label, 21, FendralCore::Logging::formatTimeWithPercentage(time, runs, totalMilliseconds));
    };
    const auto seconds = [](const std::string& label, double value) {
        return line(label, 31, fixedDecimals(value) + " seconds");
    };
    // The typed zero sets the type of the running sum; a plain 0 would add up in int. Segments
    // with 10, 0 and 5 tokens give 15.
    const auto totalTokens = std::accumulate(
        segments.begin(), segments.end(), std::size_t{0},
        [](std::size_t sum, const TranscriptionSegment& segment) { return sum + segment.tokens.size(); });
    const double realTimeFactor = timings.realTimeFactor();

    // Windowing is printed less the word timestamp time, which has its own row: 3 s of windowing
    // with 1 s of timestamps shows as 2 s. Stages without a run counter pass 1. The speed factor
    // is the inverse of the real time factor, so 0.25 prints as 0.250 and 4.000.
    const std::vector<std::string> lines = {
        "---- Transcription Timings ----",
        share("Audio Load:", timings.audioLoading, 1),
        share("Audio Processing:", timings.audioProcessing, timings.totalAudioProcessingRuns),
        share("Mels:", timings.logmels, timings.totalLogmelRuns),
        share("Encoding:", timings.encoding, timings.totalEncodingRuns),
        share("Matrices Init:", timings.decodingInit, 1),
        share("Prefill:", timings.prefill, 1),
        share("Decoding:", timings.decodingPredictions, timings.totalDecodingLoops),
        share("Non-inference:", timings.decodingNonPrediction, timings.totalDecodingLoops),
        share("- Logit Filtering:", timings.decodingFiltering, timings.totalDecodingLoops),
        share("- Sampling:", timings.decodingSampling, timings.totalDecodingLoops),
        share("- Kv Caching:", timings.decodingKvCaching, timings.totalKVUpdateRuns),
        share("- Word Timestamps:", timings.decodingWordTimestamps, timings.totalTimestampAlignmentRuns),
        share("- Windowing:", timings.decodingWindowing - timings.decodingWordTimestamps,
              timings.totalDecodingWindows),
        share("Fallbacks:", timings.decodingFallback, timings.totalDecodingFallbacks),
        share("Decoding Full Loop:", timings.decodingLoop, timings.totalDecodingLoops),
        std::string(31, '-'),
        seconds("Model Load Time:", timings.modelLoading),
        seconds("- Prewarm:", timings.prewarmLoadTime),
        seconds("- Encoder:", timings.encoderLoadTime),
        seconds("- Decoder:", timings.decoderLoadTime),
        seconds("- Tokenizer:", timings.tokenizerLoadTime),
        seconds("Inference Duration (Global):", timings.fullPipeline),
        seconds("- Decoding Loop (Avg/window):", timings.decodingLoop / timings.totalAudioProcessingRuns),
        line("- Audio Windows:", 31, fixedDecimals(timings.totalAudioProcessingRuns)),
        seconds("Time to first token:", timings.firstTokenTime - timings.pipelineStart),
        line("Total Tokens:", 31, std::to_string(totalTokens)),
        line("Tokens per Second:", 31, fixedDecimals(timings.tokensPerSecond()) + " tok/s"),
        line("Real Time Factor:", 31, fixedDecimals(realTimeFactor, 3)),
        line("Speed Factor:", 31, fixedDecimals(1 / realTimeFactor, 3)),
        line("Fallbacks:", 31, shortestDecimal(timings.totalDecodingFallbacks)),
    };

    std::string report;
    for (const auto& text : lines) {
        // The break goes in front of each line but the first, which keeps the report free of a
        // trailing newline. This relies on the first line not being empty.
        if (!report.empty()) report += '\n';
        report += text;
    }
    return report;
}

}  // namespace Sablon
