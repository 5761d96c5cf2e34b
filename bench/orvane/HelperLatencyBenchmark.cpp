#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/FrameEncoding.hpp"
#include "orvane/Transcriber.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

// End-to-end latency of the helper as the application sees it: from writing the last frame of an
// utterance (the one that makes "speech-ended" follow) to reading its final transcript. Audio is fed in
// real time, so the snapshots of a long utterance are transcribed along the way, as they would be.
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t frameSamples = 320;       // 20 ms
constexpr std::size_t silentFramesToEnd = 35;   // what ends a mic utterance
const char* const geometries[] = {"tiny", "base"};
// The folder's matrices: as converted by default, or stored as int8.
const char* const precisions[] = {"half", "int8"};

const std::filesystem::path& modelFolder(const std::string& geometry, const std::string& precision) {
    return tools::ModelFolder::sharedModelFolder(
        geometry, std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer", precision == "int8");
}

// A voiced tone of the given length followed by the silence that ends it, as 20 ms frames.
std::vector<std::vector<float>> utteranceFrames(double seconds) {
    const auto voiced = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> samples(voiced + silentFramesToEnd * frameSamples, 0.0f);
    for (std::size_t index = 0; index < voiced; ++index) {
        samples[index] = 0.3f * std::sin(2 * static_cast<float>(M_PI) * 180 * static_cast<float>(index) / 16000) *
                         (0.6f + 0.4f * std::sin(2 * static_cast<float>(M_PI) * 4 * static_cast<float>(index) / 16000));
    }
    std::vector<std::vector<float>> frames;
    for (std::size_t offset = 0; offset < samples.size(); offset += frameSamples) {
        frames.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(offset),
                            samples.begin() + static_cast<std::ptrdiff_t>(offset + frameSamples));
    }
    return frames;
}

std::vector<std::uint8_t> micFrame(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes;
    orvane::appendFrame(bytes, 1, samples);
    return bytes;
}

// Decoder steps of the helper's engine and options on the same utterance, fallbacks included.
struct DecodingWork {
    double tokens = 0;
    double fallbacks = 0;
};

DecodingWork decodingWork(const std::string& folder, const std::vector<std::vector<float>>& frames) {
    const orvane::Arguments arguments{folder, folder, "en"};
    Sablon::Sablon engine(orvane::Transcriber::configuration(arguments));
    std::vector<float> samples;
    for (const auto& frame : frames) samples.insert(samples.end(), frame.begin(), frame.end());
    DecodingWork work;
    for (const auto& result : engine.transcribe(samples, orvane::Transcriber::decodingOptions(arguments))) {
        work.tokens += result->timings().totalDecodingLoops;
        work.fallbacks += result->timings().totalDecodingFallbacks;
    }
    return work;
}

void HelperLatency(benchmark::State& state) {
    const std::string geometry = geometries[state.range(0)];
    const double seconds = static_cast<double>(state.range(1));
    const std::string precision = precisions[state.range(2)];
    const auto frames = utteranceFrames(seconds);
    const auto folder = modelFolder(geometry, precision).string();
    for (auto _ : state) {
        tools::ChildProcess helper(FENDRAL_BINARY_ROOT "/orvane/orvane",
                                   {"--model-folder", folder, "--tokenizer-folder", folder, "--language", "en"});
        if (nlohmann::json::parse(helper.readLine()).at("type") != "ready") throw std::runtime_error("no ready");
        const auto start = Clock::now();
        for (std::size_t index = 0; index + 1 < frames.size(); ++index) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * index));
            helper.write(micFrame(frames[index]));
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (frames.size() - 1)));
        const auto lastFrameWritten = Clock::now();
        helper.write(micFrame(frames.back()));
        while (true) {
            const auto event = nlohmann::json::parse(helper.readLine());
            if (event.at("type") == "transcript" && event.at("final") == true) break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - lastFrameWritten).count());
        helper.finish();
    }
    // Each repetition runs this function again; the work depends only on the case, so it is counted once.
    static std::map<std::pair<std::string, double>, DecodingWork> counted;
    const auto key = std::make_pair(folder, seconds);
    if (!counted.contains(key)) counted[key] = decodingWork(folder, frames);
    const auto work = counted.at(key);
    state.counters["tokens_decoded"] = work.tokens;
    state.counters["fallbacks"] = work.fallbacks;
    state.SetLabel(geometry + " " + precision + ", " + std::to_string(state.range(1)) + " s");
}

double worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

BENCHMARK(HelperLatency)
    ->ArgsProduct({{0, 1}, {3, 15}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("worst", worst)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

}  // namespace
