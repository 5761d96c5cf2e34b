#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "SingleRun.hpp"
#include "SpeechSet.hpp"

namespace bench::realweights {

using accuracy::registerRun;
using accuracy::SpeechClip;

// What the benchmarks run on: the speech set, the models by name (each read from the build's
// real-models folder) and the engine's threads.
struct Options {
    std::filesystem::path speechSet = FENDRAL_SPEECH_SET;
    std::vector<std::string> models{"tiny", "base", "small"};
    int threads = 2;
    // Final transcripts timed per model and source.
    int utterances = 20;
};

std::filesystem::path modelFolder(const std::string& model);

constexpr double mebibyte = 1 << 20;

// Seconds per audio second, peak memory and word error rate of `sablon transcribe` on the long
// recording, per model, precision, decoding and chunking.
void registerTranscriptionSpeed(const Options& options, const SpeechClip& recording);
// Peak memory of `sablon transcribe --chunking vad` over hours of silence.
void registerSilenceMemory(const Options& options);
// orvane's final transcript of a 3-s utterance: how long after the speech ends it comes.
void registerLiveLatency(const Options& options, const std::vector<SpeechClip>& sentences);

}  // namespace bench::realweights
