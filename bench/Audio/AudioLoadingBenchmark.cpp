#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"

extern char** environ;

namespace {

constexpr int recordingSeconds = 600;

// A 10-minute 44.1 kHz stereo MP3 (a tone on the left, pink noise on the right), made with the
// ffmpeg program on first use and removed when the program ends.
class TenMinuteMp3 {
public:
    static const std::filesystem::path& path() {
        static const TenMinuteMp3 file;
        return file.path_;
    }

    ~TenMinuteMp3() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

private:
    TenMinuteMp3() : path_(std::filesystem::temp_directory_path() / ("audio-bench-" + std::to_string(::getpid()) + ".mp3")) {
        const std::string duration = std::to_string(recordingSeconds);
        const std::vector<std::string> arguments = {
            "ffmpeg", "-nostdin", "-v", "error", "-y",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + duration,
            "-f", "lavfi", "-i", "anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=" + duration,
            "-filter_complex", "[0][1]amerge=inputs=2", "-ac", "2", "-b:a", "128k", path_.string()};
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("cannot make the benchmark MP3 with ffmpeg");
        }
    }

    std::filesystem::path path_;
};

// Reading, decoding, mixing to mono and resampling to 16 kHz, all on the calling thread. The
// realTimeFactor counter is seconds of audio per second of that thread's processor time, which
// stays meaningful on a busy machine; the wall time is reported beside it.
void BM_LoadTenMinuteStereoMp3(benchmark::State& state) {
    const auto& path = TenMinuteMp3::path();
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto loaded = Sablon::AudioProcessor::loadAudioAsFloatArray(path);
        samples = loaded.size();
        benchmark::DoNotOptimize(loaded.data());
    }
    state.counters["realTimeFactor"] =
        benchmark::Counter(static_cast<double>(recordingSeconds) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_LoadTenMinuteStereoMp3)->Unit(benchmark::kMillisecond)->MinTime(5);

}  // namespace
