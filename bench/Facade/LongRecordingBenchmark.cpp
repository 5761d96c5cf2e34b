#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

// A whole process that loads a model folder and transcribes five minutes of audio. Its peak resident
// memory stands beside the bytes of weights it maps: memory should be the weights plus a bounded
// working set, the same after one window as after ten. Its load time stands beside its first
// transcription and the same transcription again: nothing left from loading should slow the first.
namespace {

constexpr double megabyte = 1 << 20;
const char* const geometries[] = {"tiny", "base"};

// Weights files of the folder, each file counted once however many models link it.
double mappedWeightBytes(const std::filesystem::path& folder) {
    std::set<std::pair<dev_t, ino_t>> seen;
    double bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() != "weights.safetensors") continue;
        struct stat status{};
        if (::stat(entry.path().c_str(), &status) != 0) throw std::runtime_error("cannot stat " + entry.path().string());
        if (seen.insert({status.st_dev, status.st_ino}).second) bytes += static_cast<double>(status.st_size);
    }
    return bytes;
}

void LongRecording(benchmark::State& state) {
    const std::string geometry = geometries[state.range(0)];
    const tools::ModelFolder::TemporaryModelFolder folder(tools::ModelFolder::RandomModelFolderOptions{
        .geometry = *tools::ModelFolder::namedGeometry(geometry),
        .seed = 1,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
        .alignmentHeads = std::nullopt});
    const auto seconds = std::to_string(state.range(1));
    std::vector<nlohmann::json> stages;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tools::ChildProcess probe(FENDRAL_PROBE, {folder.path().string(), seconds});
        const auto outcome = probe.finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (outcome.exitStatus != 0) throw std::runtime_error("transcription-probe failed: " + outcome.standardError);
        std::istringstream lines(outcome.standardOutput);
        stages.clear();
        for (std::string line; std::getline(lines, line);) stages.push_back(nlohmann::json::parse(line));
        if (stages.size() != 4) throw std::runtime_error("transcription-probe reported " + outcome.standardOutput);
    }
    const auto weights = mappedWeightBytes(folder.path());
    const auto peak = [&](std::size_t stage) { return stages[stage].at("peak_resident_bytes").get<double>() / megabyte; };
    const auto time = [&](std::size_t stage) { return stages[stage].at("seconds").get<double>(); };
    state.counters["weights_MB"] = weights / megabyte;
    state.counters["target_MB"] = 1.3 * weights / megabyte + 60;
    state.counters["peak_loaded_MB"] = peak(0);
    state.counters["peak_1_window_MB"] = peak(1);
    state.counters["peak_all_windows_MB"] = peak(3);
    state.counters["windows"] = stages[3].at("windows").get<double>();
    state.counters["load_s"] = time(0);
    state.counters["first_window_s"] = time(1);
    state.counters["again_s"] = time(2);
    state.SetLabel(geometry + ", " + seconds + " s");
}

BENCHMARK(LongRecording)
    ->ArgsProduct({{0, 1}, {300}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
