// Benchmarks on real checkpoints, as users run the programs: `sablon transcribe` on the speech set's
// long recording (time per audio second, peak memory, word error rate), its memory over hours of
// silence, and orvane's final transcripts. Each case runs the programs as child processes.
//
//   taskset -c 0,1 RealWeightBenchmarks [--model NAME]... [--utterances N] [--speech-set DIR]

#include "RealWeightBenchmarks.hpp"

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

namespace bench::realweights {

std::filesystem::path modelFolder(const std::string& model) { return std::filesystem::path(FENDRAL_REAL_MODELS) / model; }

}  // namespace bench::realweights

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::realweights::Options options;
    CLI::App app{"Real-weight benchmarks over the speech set that tools/speechset/make-speechset writes "
                 "(Google Benchmark's --benchmark_* options apply too)"};
    app.add_option("--speech-set", options.speechSet, "folder of the speech set's manifest.json")->capture_default_str();
    app.add_option("--model", options.models, "a model by name, read from the build's real-models folder; repeatable")
        ->capture_default_str();
    app.add_option("--threads", options.threads, "threads of the engine")->capture_default_str();
    app.add_option("--utterances", options.utterances, "final transcripts timed per model and source")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    try {
        const auto set = bench::accuracy::SpeechSet::read(options.speechSet);
        if (!set.longRecording) throw std::runtime_error("the speech set has no long recording");
        bench::realweights::registerTranscriptionSpeed(options, *set.longRecording);
        bench::realweights::registerSilenceMemory(options);
        bench::realweights::registerLiveLatency(options, set.sentences);
    } catch (const std::exception& error) {
        std::cerr << "RealWeightBenchmarks: " << error.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
