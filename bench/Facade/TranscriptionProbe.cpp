// A process that loads the engine and transcribes a long recording, as a user's would: one line of
// JSON per stage with its seconds and the peak resident memory so far. The first window is
// transcribed twice, so that work left over from loading shows as a slower first transcription;
// growth with the length of the audio shows as a difference between the peaks after one window and
// after the whole recording.
//
//   transcription-probe <model folder> <seconds>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sablon/Facade/Sablon.hpp"

namespace {

constexpr std::size_t sampleRate = 16000;
constexpr std::size_t windowSamples = 30 * sampleRate;

// The process's peak resident memory so far, in bytes.
std::int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// Voiced stretches of a few harmonics with pauses between them, over quiet noise.
std::vector<float> recording(std::size_t seconds) {
    std::vector<float> samples(seconds * sampleRate);
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const auto time = static_cast<float>(index) / sampleRate;
        const bool voiced = std::fmod(time, 4.0f) < 2.5f;
        float value = noise(generator);
        if (voiced) {
            for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                value += 0.1f / static_cast<float>(harmonic) * std::sin(2 * static_cast<float>(M_PI) * 140.0f * harmonic * time);
            }
        }
        samples[index] = value;
    }
    return samples;
}

// Runs one stage and reports it.
template <typename Stage>
void timed(const char* name, std::size_t windows, const Stage& stage) {
    const auto start = std::chrono::steady_clock::now();
    stage();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << nlohmann::json{{"stage", name}, {"windows", windows}, {"seconds", seconds},
                                {"peak_resident_bytes", peakResidentBytes()}}
              << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: transcription-probe <model folder> <seconds>\n";
        return 2;
    }
    const auto samples = recording(std::stoul(argv[2]));
    std::optional<Sablon::Sablon> engine;
    timed("load", 0, [&] {
        engine.emplace(Sablon::SablonConfig{.modelFolder = argv[1], .tokenizerFolder = argv[1], .verbose = false,
                                            .load = true, .download = false});
    });
    const std::span<const float> audio(samples);
    const auto firstWindow = audio.first(std::min(windowSamples, audio.size()));
    timed("first window", 1, [&] { engine->transcribe(firstWindow); });
    timed("first window again", 1, [&] { engine->transcribe(firstWindow); });
    timed("whole recording", (audio.size() + windowSamples - 1) / windowSamples, [&] { engine->transcribe(audio); });
    return 0;
}
