/*
 * Times the transcription of one long recording over combinations of model, precision, decoding
 * and chunking, and scores the text against the recording's reference. Registration builds one
 * engine choice per combination. Each case later makes a single transcription, from which speed,
 * peak memory, word errors and segment overlaps are all taken, so the figures of a case describe
 * the same output.
 */
#include <string>

#include "RealWeightBenchmarks.hpp"
#include "SablonRun.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"

namespace bench::realweights {

namespace {

using accuracy::Decoding;
using accuracy::EngineChoice;
using accuracy::Precision;

// Derives the duration from the file size alone, so the clip must be mono 16-bit at 16 kHz with a
// plain 44-byte header: 3,200,044 bytes give 3,200,000 / 32000 = 100 s. Extra header chunks would
// count as audio.
double audioSeconds(const SpeechClip& clip) {
    return static_cast<double>(std::filesystem::file_size(clip.file) - 44) / 32000;
}

// Segments that start before the one before them has ended.
double overlaps(const accuracy::Transcript& transcript) {
    double count = 0;
    double previousEnd = 0;
    for (const auto& [start, end] : transcript.segments) {
        // The comparison adds 0 or 1. The millisecond of slack ignores rounding: after an end at
        // 5.0, a start at 4.9995 does not count, while one at 4.9 does.
        count += start < previousEnd - 1e-3;
        previousEnd = end;
    }
    return count;
}

// The time reported is the one the run itself returns, so scoring the text does not add to it.
void measure(benchmark::State& state, const EngineChoice& engine, const SpeechClip& recording) {
    const auto run = accuracy::transcribe(engine, {recording.file}, "en");
    const auto audio = audioSeconds(recording);
    const auto errors = tools::Accuracy::englishWordErrors(recording.text, run.transcripts.front().text);
    state.SetIterationTime(run.seconds);
    state.counters["audio_s"] = audio;
    // Below 1 is faster than real time: 50 s for 100 s of audio gives 0.5.
    state.counters["s_per_audio_s"] = run.seconds / audio;
    state.counters["peak_MiB"] = static_cast<double>(run.peakResidentBytes) / mebibyte;
    state.counters["WER_pct"] = 100 * errors.rate();
    state.counters["del"] = static_cast<double>(errors.deletions);
    state.counters["ins"] = static_cast<double>(errors.insertions);
    state.counters["sub"] = static_cast<double>(errors.substitutions);
    state.counters["overlaps"] = overlaps(run.transcripts.front());
}

}  // namespace

// Registers 3 * 2 * 2 = 12 cases per model, so the three default models make 36.
void registerTranscriptionSpeed(const Options& options, const SpeechClip& recording) {
    for (const auto& model : options.models) {
        for (const auto precision : {Precision::half, Precision::bfloat16, Precision::int8}) {
            for (const auto decoding : {Decoding::greedy, Decoding::beam5}) {
                for (const bool chunked : {false, true}) {
                    const EngineChoice engine{.model = model,
                                              .folder = modelFolder(model),
                                              .precision = precision,
                                              .decoding = decoding,
                                              .vadChunking = chunked,
                                              .threads = options.threads};
                    // Engine and recording are copied into the callback, which outlives this
                    // loop's variables. The name spells out each varied setting, so cases stay
                    // distinct and can be filtered.
                    registerRun("LongRecording/" + model + "/" + accuracy::nameOf(precision) + "/" +
                                    accuracy::nameOf(decoding) + "/" + (chunked ? "vad" : "sequential"),
                                [engine, recording](benchmark::State& state) { measure(state, engine, recording); });
                }
            }
        }
    }
}

}  // namespace bench::realweights
