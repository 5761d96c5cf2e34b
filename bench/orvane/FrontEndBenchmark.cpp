#include <benchmark/benchmark.h>

#include <cmath>

#include "orvane/FrameReader.hpp"
#include "orvane/Segmenter.hpp"

namespace {

// One minute of each source as frames of 20 ms: speech-like bursts over a quiet floor.
std::vector<std::uint8_t> twoSourceStream(int seconds) {
    std::vector<std::uint8_t> stream;
    constexpr int frameSamples = 320;
    for (int frameIndex = 0; frameIndex < seconds * 50; ++frameIndex) {
        for (std::uint8_t kind : {0, 1}) {
            const std::uint32_t length = frameSamples * 2;
            stream.insert(stream.end(), {kind, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8), 0, 0});
            const bool loud = (frameIndex / 100) % 2 == 0;
            for (int sample = 0; sample < frameSamples; ++sample) {
                const double value = (loud ? 0.3 : 0.001) * std::sin(0.05 * (frameIndex * frameSamples + sample));
                const auto pcm = static_cast<std::int16_t>(value * 32767);
                stream.push_back(static_cast<std::uint8_t>(pcm));
                stream.push_back(static_cast<std::uint8_t>(pcm >> 8));
            }
        }
    }
    return stream;
}

void FrontEndThroughput(benchmark::State& state) {
    constexpr int seconds = 60;
    const auto stream = twoSourceStream(seconds);
    for (auto _ : state) {
        orvane::Segmenter system(orvane::Source::system, [] { return std::int64_t{0}; });
        orvane::Segmenter mic(orvane::Source::mic, [] { return std::int64_t{0}; });
        std::size_t events = 0;
        const auto onEvent = [&](orvane::SegmenterEvent) { ++events; };
        orvane::FrameReader reader(-1);
        for (std::size_t offset = 0; offset < stream.size(); offset += 4096) {
            const std::size_t length = std::min<std::size_t>(4096, stream.size() - offset);
            reader.consume({stream.data() + offset, length},
                           [&](orvane::Source source, std::vector<float> samples) {
                               (source == orvane::Source::mic ? mic : system).push(samples, onEvent);
                           },
                           [] {});
        }
        benchmark::DoNotOptimize(events);
    }
    // Audio seconds of both sources per second of processing.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(FrontEndThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
