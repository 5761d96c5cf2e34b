/*
 * Measures how fast the front end turns a byte stream into segmenter events. One synthetic minute
 * for both sources is encoded up front; each pass then feeds it piece by piece to a frame reader,
 * whose callback routes the samples to the segmenter of their source. Reader and segmenters are
 * rebuilt in each pass, so no state carries over.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "orvane/FrameEncoding.hpp"
#include "orvane/FrameReader.hpp"
#include "orvane/Segmenter.hpp"

namespace {

// Speech-like bursts over a quiet floor on both sources, interleaved in 20 ms frames.
std::vector<std::uint8_t> twoSourceStream(int seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds) * 16000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        // Loud and quiet alternate every 32000 samples, 2 s at 16 kHz: samples 0 to 31999 are
        // loud, 32000 to 63999 quiet.
        const bool loud = (index / 32000) % 2 == 0;
        samples[index] = static_cast<float>((loud ? 0.3 : 0.001) * std::sin(0.05 * static_cast<double>(index)));
    }
    return orvane::interleavedStream(samples, samples);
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
        // The pieces do not line up with the frames, so the reader has to join frames that are
        // split between two calls.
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
