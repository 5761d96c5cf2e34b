// Peak resident memory of `sablon transcribe` on a 6-s sentence of the speech set, per real model and
// precision, beside the size of the model's weights: a model should not hold its weights twice. Models
// are read from <build>/real-models/NAME (scripts/accuracy links tiny, base and small there; link
// `sablon download turbo` as turbo for the large one). Run on two cores:
//
//   taskset -c 0,1 ModelMemoryBenchmarks

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Precision {
    const char* name;
    std::vector<std::string> flags;
};

const Precision precisions[] = {{"full", {"--full-precision"}}, {"default", {}}, {"int8", {"--quantize", "int8"}}};
const char* const models[] = {"tiny", "base", "small", "turbo"};

// The sentence whose length is nearest 6 s (16-bit mono at 16 kHz after a 44-byte header).
std::optional<fs::path> sixSecondClip() {
    const fs::path folder = fs::path(FENDRAL_SPEECH_SET) / "sentences";
    if (!fs::is_directory(folder)) return std::nullopt;
    std::optional<fs::path> nearest;
    double distance = 1e9;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto seconds = static_cast<double>(entry.file_size() - 44) / 32000;
        if (std::abs(seconds - 6) < distance) {
            distance = std::abs(seconds - 6);
            nearest = entry.path();
        }
    }
    return nearest;
}

double weightBytes(const fs::path& folder) {
    return static_cast<double>(fs::file_size(folder / "AudioEncoder.mlmodelc" / "weights.safetensors") +
                               fs::file_size(folder / "TextDecoder.mlmodelc" / "weights.safetensors"));
}

struct Run {
    double seconds;
    double processorSeconds;  // user and system: a guide to the time on a machine others keep busy
    double peakBytes;
};

// Runs the command line to its end; its times and the peak resident set of its process alone.
Run runSablon(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, SABLON_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " SABLON_PROGRAM);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost the sablon process");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("sablon transcribe failed");
    const auto processor = [](const timeval& time) { return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec); };
    return {seconds, processor(usage.ru_utime) + processor(usage.ru_stime), static_cast<double>(usage.ru_maxrss) * 1024};
}

void transcribeClip(benchmark::State& state, const std::string& model, const Precision& precision) {
    const auto folder = fs::path(FENDRAL_REAL_MODELS) / model;
    const auto clip = sixSecondClip();
    if (!fs::is_directory(folder) || !clip) {
        state.SkipWithError(("needs " + folder.string() + " and the speech set (tools/speechset/make-speechset)").c_str());
        return;
    }
    const auto output = fs::temp_directory_path() / ("model-memory-" + std::to_string(::getpid()));
    std::vector<std::string> arguments{"sablon", "transcribe", "--model-folder", folder.string(), "--threads", "2",
                                       "--language", "en", "--quiet", "--output-format", "json", "--output-dir",
                                       output.string()};
    arguments.insert(arguments.end(), precision.flags.begin(), precision.flags.end());
    arguments.push_back(clip->string());
    for (auto _ : state) {
        try {
            const auto run = runSablon(arguments);
            state.SetIterationTime(run.seconds);
            state.counters["processor_s"] = run.processorSeconds;
            state.counters["peak_MiB"] = run.peakBytes / (1 << 20);
            state.counters["weights_MiB"] = weightBytes(folder) / (1 << 20);
            state.counters["peak_per_weights"] = run.peakBytes / weightBytes(folder);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    fs::remove_all(output);
}

const bool registered = [] {
    for (const auto* model : models) {
        for (const auto& precision : precisions) {
            benchmark::RegisterBenchmark(("TranscribeSixSeconds/" + std::string(model) + "/" + precision.name).c_str(),
                                         transcribeClip, std::string(model), precision)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}();

}  // namespace
