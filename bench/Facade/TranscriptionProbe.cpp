// A process that loads the engine and transcribes a long recording, as a user's would: one line of
// JSON per stage with its seconds and the peak resident memory so far. The first window is
// transcribed twice, so that work left over from loading shows as a slower first transcription;
// growth with the length of the audio shows as a difference between the peaks after one window and
// after the whole recording. Given an audio file instead, it transcribes the file as it is read from
// disk, so its peak shows what decoding and keeping the file's samples costs. Given a beam size too,
// it decodes every window of the file to the full sample length with that many beams (1: greedily):
// the end token is suppressed, as random weights would otherwise end each window within a few tokens.
//
//   transcription-probe <model folder> <seconds>
//   transcription-probe <model folder> --file <audio file> [--beam-size <beams>]

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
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

// Runs one stage, which returns the windows it transcribed, and reports it.
template <typename Stage>
void timed(const char* name, const Stage& stage) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t windows = stage();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << nlohmann::json{{"stage", name}, {"windows", windows}, {"seconds", seconds},
                                {"peak_resident_bytes", peakResidentBytes()}}
              << std::endl;
}

void load(std::optional<Sablon::Sablon>& engine, const char* folder) {
    timed("load", [&] {
        engine.emplace(Sablon::SablonConfig{.modelFolder = folder, .tokenizerFolder = folder, .verbose = false,
                                            .load = true, .download = false});
        return std::size_t{0};
    });
}

int transcribeRecording(const char* folder, std::size_t seconds) {
    const auto samples = recording(seconds);
    std::optional<Sablon::Sablon> engine;
    load(engine, folder);
    const std::span<const float> audio(samples);
    const auto firstWindow = audio.first(std::min(windowSamples, audio.size()));
    timed("first window", [&] {
        engine->transcribe(firstWindow);
        return std::size_t{1};
    });
    timed("first window again", [&] {
        engine->transcribe(firstWindow);
        return std::size_t{1};
    });
    timed("whole recording", [&] {
        engine->transcribe(audio);
        return (audio.size() + windowSamples - 1) / windowSamples;
    });
    return 0;
}

// The end-of-text token of the English vocabulary the benchmark folders are made with.
constexpr std::int64_t englishEndToken = 50256;

// Every window decoded to the full sample length, by `beams` sequences, with no fallback and no
// window skipped.
Sablon::DecodingOptions fullWindows(std::int64_t beams) {
    return Sablon::DecodingOptions({.temperatureFallbackCount = 0,
                                    .withoutTimestamps = true,
                                    .supressTokens = std::vector<std::int64_t>{englishEndToken},
                                    .logProbThreshold = std::nullopt,
                                    .firstTokenLogProbThreshold = std::nullopt,
                                    .noSpeechThreshold = std::nullopt,
                                    .beamSize = beams,
                                    .bestOf = beams});
}

int transcribeFile(const char* folder, const std::filesystem::path& file, std::optional<std::int64_t> beams) {
    std::optional<Sablon::Sablon> engine;
    load(engine, folder);
    // Without beams, one short greedy pass per window: the decoding's work is not what this measures.
    const auto options = beams ? fullWindows(*beams) : Sablon::DecodingOptions({.temperatureFallbackCount = 0, .sampleLength = 16});
    timed("whole file", [&] {
        const auto results = engine->transcribe(file, options);
        return static_cast<std::size_t>(results.front()->timings().totalDecodingWindows);
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[2]) == "--file") return transcribeFile(argv[1], argv[3], std::nullopt);
    if (argc == 6 && std::string_view(argv[2]) == "--file" && std::string_view(argv[4]) == "--beam-size") {
        return transcribeFile(argv[1], argv[3], std::stoll(argv[5]));
    }
    if (argc != 3) {
        std::cerr << "usage: transcription-probe <model folder> <seconds>\n"
                     "       transcription-probe <model folder> --file <audio file> [--beam-size <beams>]\n";
        return 2;
    }
    return transcribeRecording(argv[1], std::stoul(argv[2]));
}
