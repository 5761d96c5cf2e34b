// Accuracy of the engine on the project's speech set (tools/speechset/make-speechset), as a user
// running `sablon transcribe` sees it: word error rates per model, precision and decoding; words
// made up from signals that hold no speech; languages detected; phrase boundaries from word times. Each benchmark runs the command
// line once over its files; its time is that run's.
//
//   taskset -c 0,1 AccuracyBenchmarks [--model NAME[=FOLDER]]... [--sentences N] [--speech-set DIR]
//                                     [--transcribe-option=OPTION]...

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "PhraseBoundaries.hpp"
#include "SablonRun.hpp"
#include "SingleRun.hpp"
#include "SpeechSet.hpp"
#include "tools/Accuracy/WordErrorRate.hpp"

namespace bench::accuracy {

namespace {

// The initial values double as the command line's defaults; main overwrites them while parsing,
// before any benchmark is registered.
struct Options {
    std::filesystem::path speechSet = FENDRAL_SPEECH_SET;
    std::vector<std::string> models{"tiny", "base", "small"};
    int sentences = 20;
    int noisySentences = 6;
    int threads = 2;
    std::vector<std::string> transcribeOptions;
};

// Splits NAME=FOLDER at the first equals sign, so the folder may hold more of them; a bare "tiny"
// is looked up as a subfolder of FENDRAL_REAL_MODELS. Precision and decoding are left at
// EngineChoice's defaults, half and beam5, which the benchmarks that do not vary them run with.
EngineChoice engineFor(const std::string& model, const Options& options) {
    const auto equals = model.find('=');
    const auto name = model.substr(0, equals);
    const auto folder = equals == std::string::npos ? std::filesystem::path(FENDRAL_REAL_MODELS) / name
                                                    : std::filesystem::path(model.substr(equals + 1));
    return {.model = name, .folder = folder, .threads = options.threads, .transcribeOptions = options.transcribeOptions};
}

// Goes by the name's suffix alone, so a model given as NAME=FOLDER needs a name ending in ".en" to
// be left out of the runs that detect a language.
bool englishOnly(const EngineChoice& engine) { return engine.model.ends_with(".en"); }

// Every clip of about `count` sentences spread evenly over the set, so that every voice has its share.
std::vector<SpeechClip> spreadSample(const std::vector<SpeechClip>& clips, int count) {
    std::vector<int> numbers;
    for (const auto& clip : clips) numbers.push_back(clip.sentence);
    std::sort(numbers.begin(), numbers.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it. A sentence spoken
    // by several voices is then counted once.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // 100 sentences and a count of 20 give a stride of 5. The division rounds down, so 50
    // sentences give a stride of 2 and 25 chosen, more than asked for. Both lower bounds of 1 are
    // needed: one keeps a count of 0 from dividing by zero, the other keeps the loop below moving.
    const auto stride = std::max<std::size_t>(1, numbers.size() / static_cast<std::size_t>(std::max(count, 1)));
    std::vector<int> chosen;
    // Starts half a stride in, so the sample is centred in the set: with a stride of 5 it takes
    // positions 2, 7, 12 and so on.
    for (std::size_t index = stride / 2; index < numbers.size(); index += stride) chosen.push_back(numbers[index]);
    std::vector<SpeechClip> sample;
    for (const auto& clip : clips) {
        // chosen is ascending because it was taken from the sorted numbers, as binary_search
        // requires. The clips keep their order from the set.
        if (std::binary_search(chosen.begin(), chosen.end(), clip.sentence)) sample.push_back(clip);
    }
    return sample;
}

// Keeps the order of the clips; the report functions rely on it when they pair transcripts[index]
// with clips[index].
std::vector<std::filesystem::path> filesOf(const std::vector<SpeechClip>& clips) {
    std::vector<std::filesystem::path> files;
    for (const auto& clip : clips) files.push_back(clip.file);
    return files;
}

// Works out the length from the file size without decoding: 44 bytes are taken off and the rest
// counted at 32000 bytes a second, so a file of 320044 bytes is 10 seconds. Files laid out
// otherwise would give a wrong RTF.
double audioSeconds(const std::vector<SpeechClip>& clips) {
    double seconds = 0;
    for (const auto& clip : clips) seconds += static_cast<double>(std::filesystem::file_size(clip.file) - 44) / 32000;
    return seconds;
}

// Words made up where nothing was said: runs of letters, digits and apostrophes ("1/2/2/2" is four,
// "[BLANK_AUDIO]" two), and each piece between spaces that holds none ("...", or a note sign: bytes
// of other scripts count as letters).
std::size_t madeUpWords(const std::string& text) {
    std::istringstream pieces(text);
    std::size_t words = 0;
    for (std::string piece; pieces >> piece;) {
        std::size_t runs = 0;
        bool inRun = false;
        // The character must be unsigned: std::isalnum is undefined for negative values, and the
        // test for 0x80 and above would never hold for a signed char.
        for (const unsigned char character : piece) {
            const bool wordCharacter = std::isalnum(character) || character == '\'' || character >= 0x80;
            // Adds one only where a run begins, so "it's" is one run, its apostrophe included, and
            // "1/2" is two.
            runs += wordCharacter && !inRun;
            inRun = wordCharacter;
        }
        words += std::max<std::size_t>(runs, 1);
    }
    return words;
}

// The time comes from the run itself, measured around the child process, so preparing arguments
// and reading results is not counted. RTF is processing time over audio time: 30 seconds spent on
// 120 seconds of audio gives 0.25, and lower is faster.
void report(benchmark::State& state, const SablonRun& run, const std::vector<SpeechClip>& clips) {
    state.SetIterationTime(run.seconds);
    const auto audio = audioSeconds(clips);
    state.counters["clips"] = static_cast<double>(clips.size());
    state.counters["audio_s"] = audio;
    state.counters["RTF"] = run.seconds / audio;
}

// Corpus word error rate of the clips' transcripts: every clip's edits over all reference words,
// and the same for the espeak-ng and the neural voices apart.
void reportWordErrors(benchmark::State& state, const SablonRun& run, const std::vector<SpeechClip>& clips) {
    // Edits and reference words are summed before dividing, so long clips weigh more than short
    // ones: one error in 2 words and one in 98 make 2 %, not the mean of the two clips' rates.
    tools::Accuracy::WordErrors errors;
    std::map<std::string, tools::Accuracy::WordErrors> byEngine;
    for (std::size_t index = 0; index < clips.size(); ++index) {
        const auto clipErrors = tools::Accuracy::englishWordErrors(clips[index].text, run.transcripts[index].text);
        errors += clipErrors;
        // A voice whose name does not start with "espeak-ng" is counted as neural.
        byEngine[clips[index].voice.starts_with("espeak-ng") ? "espeak" : "neural"] += clipErrors;
    }
    report(state, run, clips);
    state.counters["WER_pct"] = 100 * errors.rate();
    // With voices of one kind only, the split would just repeat WER_pct.
    if (byEngine.size() > 1) {
        for (const auto& [engine, engineErrors] : byEngine) state.counters["WER_" + engine + "_pct"] = 100 * engineErrors.rate();
    }
    state.counters["words"] = static_cast<double>(errors.referenceWords);
    state.counters["sub"] = static_cast<double>(errors.substitutions);
    state.counters["del"] = static_cast<double>(errors.deletions);
    state.counters["ins"] = static_cast<double>(errors.insertions);
}

// Registers six runs a model, three precisions by two decodings, all over the same sample so that
// their error rates can be compared.
void registerSentences(const EngineChoice& base, const std::vector<SpeechClip>& sample) {
    for (const auto precision : {Precision::half, Precision::bfloat16, Precision::int8}) {
        for (const auto decoding : {Decoding::greedy, Decoding::beam5}) {
            auto engine = base;
            engine.precision = precision;
            engine.decoding = decoding;
            registerRun("Sentences/" + engine.model + "/" + nameOf(precision) + "/" + nameOf(decoding),
                        [engine, sample](benchmark::State& state) {
                            reportWordErrors(state, transcribe(engine, filesOf(sample), "en"), sample);
                        });
        }
    }
}

// Picks sentences first and groups their clips by noise level afterwards, so a chosen sentence is
// heard at each level it was recorded at. Every clip passed in must have snrDb set, since it is
// dereferenced unchecked.
void registerNoisySpeech(const EngineChoice& engine, const std::vector<SpeechClip>& noisy, int sentences) {
    std::map<int, std::vector<SpeechClip>> bySnr;
    for (const auto& clip : spreadSample(noisy, sentences)) bySnr[*clip.snrDb].push_back(clip);
    // The map is ordered by rising ratio; walking it backwards registers the least noisy speech
    // first.
    for (auto it = bySnr.rbegin(); it != bySnr.rend(); ++it) {
        registerRun("NoisySpeech/" + engine.model + "/" + std::to_string(it->first) + "dB",
                    [engine, clips = it->second](benchmark::State& state) {
                        reportWordErrors(state, transcribe(engine, filesOf(clips), "en"), clips);
                    });
    }
}

// Varies only the decoding. The whole recording is one clip, so its error rate is over that single
// transcript.
void registerLongRecording(const EngineChoice& base, const SpeechClip& recording) {
    for (const auto decoding : {Decoding::greedy, Decoding::beam5}) {
        auto engine = base;
        engine.decoding = decoding;
        registerRun("LongRecording/" + engine.model + "/" + nameOf(decoding), [engine, recording](benchmark::State& state) {
            reportWordErrors(state, transcribe(engine, {recording.file}, "en"), {recording});
        });
    }
}

// Turns seconds into milliseconds. The mean, median and the rest cover only measured boundaries,
// so they have to be read beside boundaries_missed: an engine that mishears many phrases can still
// show small errors, and one that matches none shows zeros with every boundary missed.
void reportBoundaries(benchmark::State& state, const BoundaryErrors& boundaries) {
    state.counters["boundary_mean_ms"] = 1000 * boundaries.meanSeconds;
    state.counters["boundary_median_ms"] = 1000 * boundaries.medianSeconds;
    state.counters["boundary_p90_ms"] = 1000 * boundaries.p90Seconds;
    state.counters["boundary_worst_ms"] = 1000 * boundaries.worstSeconds;
    state.counters["boundaries"] = static_cast<double>(boundaries.measured);
    state.counters["boundaries_missed"] = static_cast<double>(boundaries.boundaries - boundaries.measured);
}

// The long recording with word times: how far the phrases' first and last words are put from where
// the phrases start and end. Word times move where windows start, so its error rate is its own.
void registerPhraseBoundaries(EngineChoice engine, const SpeechClip& recording) {
    // engine is this function's own copy, so the caller's choice stays without word times for the
    // benchmarks registered after it.
    engine.wordTimestamps = true;
    registerRun("PhraseBoundaries/" + engine.model, [engine, recording](benchmark::State& state) {
        const auto run = transcribe(engine, {recording.file}, "en");
        reportWordErrors(state, run, {recording});
        // One file was passed, so front() is its transcript.
        reportBoundaries(state, phraseBoundaryErrors(recording.phrases, run.transcripts.front().words));
    });
}

// The long recording's text aligned on it (`sablon align`): the same boundaries from words the text gives.
void registerAlignedPhrases(const EngineChoice& engine, const SpeechClip& recording) {
    registerRun("AlignedPhrases/" + engine.model, [engine, recording](benchmark::State& state) {
        std::string text;
        // Puts each phrase on a line of its own in the text handed to the aligner.
        for (const auto& phrase : recording.phrases) text += phrase.text + "\n";
        const auto run = align(engine, recording.file, text, "en");
        // No word error rate here: the words are given, not recognised, so only speed and
        // boundaries tell anything.
        report(state, run, {recording});
        reportBoundaries(state, phraseBoundaryErrors(recording.phrases, run.transcripts.front().words));
    });
}

// Words transcribed from each non-speech signal, with the language detected or given as English.
void registerNonSpeech(const EngineChoice& engine, const std::vector<SpeechClip>& signals) {
    for (const std::string language : {"auto", "en"}) {
        // The "auto" run is for models that can detect a language; an English-only one is run with
        // "en" alone.
        if (language == "auto" && englishOnly(engine)) continue;
        registerRun("NonSpeech/" + engine.model + "/" + language, [engine, signals, language](benchmark::State& state) {
            const auto run = transcribe(engine, filesOf(signals), language);
            report(state, run, signals);
            double total = 0;
            std::string languages;
            for (std::size_t index = 0; index < signals.size(); ++index) {
                const auto words = static_cast<double>(madeUpWords(run.transcripts[index].text));
                auto counter = "words_" + signals[index].voice;
                // Counter names get underscores for spaces: a signal called "white noise" is
                // reported as words_white_noise.
                std::replace(counter.begin(), counter.end(), ' ', '_');
                state.counters[counter] = words;
                total += words;
                languages += (languages.empty() ? "" : ", ") + signals[index].voice + " " + run.transcripts[index].language;
            }
            state.counters["words"] = total;
            // With "en" given there is no detection to show, so the label is set for "auto" only.
            if (language == "auto") state.SetLabel("languages: " + languages);
        });
    }
}

// Compares the detected code with each clip's own language and lists the misses in the label as
// expected->found, such as "missed: de->nl fr->en". Indexing transcripts by clip holds because
// detectLanguages throws unless it has one answer a file.
void registerLanguageDetection(const EngineChoice& engine, const std::vector<SpeechClip>& clips) {
    registerRun("LanguageDetection/" + engine.model, [engine, clips](benchmark::State& state) {
        const auto run = detectLanguages(engine, filesOf(clips));
        report(state, run, clips);
        double right = 0;
        std::string misses;
        for (std::size_t index = 0; index < clips.size(); ++index) {
            const auto& found = run.transcripts[index].language;
            if (found == clips[index].language) ++right;
            else misses += (misses.empty() ? "missed: " : " ") + clips[index].language + "->" + found;
        }
        state.counters["right"] = right;
        state.counters["accuracy_pct"] = 100 * right / static_cast<double>(clips.size());
        state.SetLabel(misses);
    });
}

// Reads the speech set and draws the sentence sample once, before the loop, so all models are
// measured on the same clips. Nothing is transcribed here; the functions called only register
// runs.
void registerBenchmarks(const Options& options) {
    const auto set = SpeechSet::read(options.speechSet);
    const auto sentences = spreadSample(set.sentences, options.sentences);
    for (const auto& model : options.models) {
        const auto engine = engineFor(model, options);
        registerSentences(engine, sentences);
        registerNoisySpeech(engine, set.noisy, options.noisySentences);
        // The long recording is optional in a speech set; without it the three benchmarks that
        // need it are not registered.
        if (set.longRecording) {
            registerLongRecording(engine, *set.longRecording);
            registerPhraseBoundaries(engine, *set.longRecording);
            registerAlignedPhrases(engine, *set.longRecording);
        }
        registerNonSpeech(engine, set.nonSpeech);
        if (!englishOnly(engine)) registerLanguageDetection(engine, set.languages);
    }
}

}  // namespace

}  // namespace bench::accuracy

// The order matters: Google Benchmark first takes its own --benchmark_* options out of argv, since
// CLI11 would reject them as unknown, then the remaining options are parsed, and only then can
// benchmarks be registered from them and run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::accuracy::Options options;
    CLI::App app{"Accuracy of the engine on the speech set that tools/speechset/make-speechset writes "
                 "(Google Benchmark's --benchmark_* options apply too)"};
    app.add_option("--speech-set", options.speechSet, "folder of the speech set's manifest.json")->capture_default_str();
    app.add_option("--model", options.models,
                   "a model by name, read from the build's real-models folder, or NAME=FOLDER; repeatable")
        ->capture_default_str();
    app.add_option("--sentences", options.sentences, "sentences spoken, each by two voices, for the word error rates")
        ->capture_default_str();
    app.add_option("--noisy-sentences", options.noisySentences, "sentences over noise, each at every noise level")
        ->capture_default_str();
    app.add_option("--threads", options.threads, "threads of the engine")->capture_default_str();
    app.add_option("--transcribe-option", options.transcribeOptions,
                   "an option for every sablon transcribe, after the benchmark's own (--transcribe-option=--prompt=Hi); "
                   "repeatable");
    // The macro returns from main on a parse error and also for --help.
    CLI11_PARSE(app, argc, argv);
    // Covers registration, so a speech set that cannot be read ends the program with status 1
    // before any model is run.
    try {
        bench::accuracy::registerBenchmarks(options);
    } catch (const std::exception& error) {
        std::cerr << "AccuracyBenchmarks: " << error.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
