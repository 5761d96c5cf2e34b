#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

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

tools::ModelFolder::TemporaryModelFolder randomModelFolder(const std::string& geometry) {
    return tools::ModelFolder::TemporaryModelFolder(tools::ModelFolder::RandomModelFolderOptions{
        .geometry = *tools::ModelFolder::namedGeometry(geometry),
        .seed = 1,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
        .alignmentHeads = std::nullopt});
}

// Runs the probe once per iteration, timing each run; the stages it reported on its last run.
std::vector<nlohmann::json> probeStages(benchmark::State& state, const std::vector<std::string>& arguments,
                                        std::size_t stageCount) {
    std::vector<nlohmann::json> stages;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tools::ChildProcess probe(FENDRAL_PROBE, arguments);
        const auto outcome = probe.finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (outcome.exitStatus != 0) throw std::runtime_error("transcription-probe failed: " + outcome.standardError);
        std::istringstream lines(outcome.standardOutput);
        stages.clear();
        for (std::string line; std::getline(lines, line);) stages.push_back(nlohmann::json::parse(line));
        if (stages.size() != stageCount) throw std::runtime_error("transcription-probe reported " + outcome.standardOutput);
    }
    return stages;
}

void LongRecording(benchmark::State& state) {
    const std::string geometry = geometries[state.range(0)];
    const auto folder = randomModelFolder(geometry);
    const auto seconds = std::to_string(state.range(1));
    const auto stages = probeStages(state, {folder.path().string(), seconds}, 4);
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

// A 16-bit WAV file of voiced stretches with pauses between them, written a block at a time into a
// folder of its own that goes with it.
class TemporaryWave {
public:
    TemporaryWave(std::int64_t seconds, std::uint32_t rate, std::uint16_t channels)
        : folder_(std::filesystem::temp_directory_path() / ("file-recording-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder_);
        std::ofstream file(path(), std::ios::binary);
        const auto put = [&](auto value) { file.write(reinterpret_cast<const char*>(&value), sizeof value); };
        const auto frames = static_cast<std::uint32_t>(seconds * rate);
        const std::uint32_t dataBytes = frames * channels * 2;
        file.write("RIFF", 4);
        put(std::uint32_t{36 + dataBytes});
        file.write("WAVEfmt ", 8);
        put(std::uint32_t{16});
        put(std::uint16_t{1});  // integer PCM
        put(channels);
        put(rate);
        put(rate * channels * 2);
        put(static_cast<std::uint16_t>(channels * 2));
        put(std::uint16_t{16});
        file.write("data", 4);
        put(dataBytes);
        std::vector<std::int16_t> block;
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            const double time = static_cast<double>(frame) / rate;
            const double voice = std::fmod(time, 4.0) < 2.5 ? 0.2 * std::sin(2 * M_PI * 140 * time) : 0.0;
            for (std::uint16_t channel = 0; channel < channels; ++channel) {
                block.push_back(static_cast<std::int16_t>(32767 * voice / (channel + 1)));
            }
            if (block.size() >= 1 << 16) {
                file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
                block.clear();
            }
        }
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    }
    ~TemporaryWave() {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    TemporaryWave(const TemporaryWave&) = delete;
    TemporaryWave& operator=(const TemporaryWave&) = delete;

    std::filesystem::path path() const { return folder_ / "recording.wav"; }

private:
    std::filesystem::path folder_;
};

// A whole process that loads the tiny model and transcribes an audio file from disk. Its peak
// resident memory should not grow with the file's length: the file is decoded as the windows reach it.
void FileRecording(benchmark::State& state) {
    const auto folder = randomModelFolder("tiny");
    const auto seconds = state.range(0);
    const auto rate = static_cast<std::uint32_t>(state.range(1));
    const auto channels = static_cast<std::uint16_t>(state.range(2));
    const TemporaryWave wave(seconds, rate, channels);
    const auto stages = probeStages(state, {folder.path().string(), "--file", wave.path().string()}, 2);
    const auto peak = [&](std::size_t stage) { return stages[stage].at("peak_resident_bytes").get<double>() / megabyte; };
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(wave.path())) / megabyte;
    state.counters["peak_loaded_MB"] = peak(0);
    state.counters["peak_MB"] = peak(1);
    state.counters["windows"] = stages[1].at("windows").get<double>();
    state.counters["transcribe_s"] = stages[1].at("seconds").get<double>();
    state.SetLabel("tiny, " + std::to_string(seconds) + " s, " + std::to_string(rate) + " Hz, " +
                   std::to_string(channels) + (channels == 1 ? " channel" : " channels"));
}

BENCHMARK(FileRecording)
    ->Args({300, 16000, 1})
    ->Args({3600, 16000, 1})
    ->Args({300, 44100, 2})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same five-minute file with every window decoded to its full sample length, greedily and with
// five beams: beam search should take at most twice the time, in little more memory.
void FileBeamSearch(benchmark::State& state) {
    const auto folder = randomModelFolder("tiny");
    const auto beams = std::to_string(state.range(0));
    const TemporaryWave wave(300, 16000, 1);
    const auto stages =
        probeStages(state, {folder.path().string(), "--file", wave.path().string(), "--beam-size", beams}, 2);
    state.counters["peak_MB"] = stages[1].at("peak_resident_bytes").get<double>() / megabyte;
    state.counters["windows"] = stages[1].at("windows").get<double>();
    state.counters["transcribe_s"] = stages[1].at("seconds").get<double>();
    state.SetLabel("tiny, 300 s, beam size " + beams);
}

BENCHMARK(FileBeamSearch)->Arg(1)->Arg(5)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
