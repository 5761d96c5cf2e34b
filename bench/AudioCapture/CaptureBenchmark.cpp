#include <benchmark/benchmark.h>

#include <memory>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/ScriptedAudioInput.hpp"

namespace {

// One captured buffer through the whole capture path: channel mix, resampling to 16 kHz, energy
// entry, append and callback. Its budget is the buffer's own duration.
void captureBuffer(benchmark::State& state) {
    const Platform::Audio::AudioFormat format{static_cast<double>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
    const auto frames = static_cast<std::uint32_t>(state.range(2));
    ScriptedAudioInput input;
    input.state->format = format;
    Sablon::AudioProcessor processor(std::make_shared<ScriptedAudioInput>(input));
    processor.setMinBufferLength(frames);
    std::size_t delivered = 0;
    processor.startRecordingLive(std::nullopt, [&delivered](const std::vector<float>& samples) { delivered += samples.size(); });
    const auto buffers = sineBuffers(format, 2.0, frames);
    std::size_t next = 0;
    for (auto _ : state) {
        input.deliver(buffers[next]);
        next = (next + 1) % buffers.size();
        // Keeps the buffer at a steady size, as a caller that bounds it would.
        if (next == 0) processor.purgeAudioSamples(16000);
    }
    benchmark::DoNotOptimize(delivered);
    const double bufferSeconds = frames / format.sampleRate;
    state.counters["audio_seconds_per_second"] =
        benchmark::Counter(bufferSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(captureBuffer)->Args({48000, 2, 1600})->Args({44100, 1, 1600})->Args({16000, 1, 1600})->Unit(benchmark::kMicrosecond);

// The energy entry and append alone, for a 0.1 s buffer of 16 kHz samples.
void processBuffer(benchmark::State& state) {
    Sablon::AudioProcessor processor(std::make_shared<ScriptedAudioInput>());
    const std::vector<float> samples(1600, 0.25f);
    std::size_t count = 0;
    for (auto _ : state) {
        processor.processBuffer(samples);
        if (++count % 200 == 0) processor.purgeAudioSamples(16000);
    }
}
BENCHMARK(processBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace
