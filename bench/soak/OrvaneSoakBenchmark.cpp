/*
 * Drives the orvane helper process from two sides at once: a feeder thread writes generated audio
 * to its input at a fixed pace, while the benchmark thread reads JSON events from its output until
 * that ends. The audio is made beforehand from espeak-ng sentences, which a seeded generator
 * splices into one long programme per source. The reading side pairs each "speech-ended" with its
 * final transcript by source and end time and samples the helper's memory from /proc. The feeder
 * is joined before its measurements are used, and the counters are then filled from both sides.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "orvane/FrameEncoding.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

// The helper over a long stretch: both sources at ten times real time with spoken sentences and
// pauses, music-like tones and noise, on a seeded random tiny model. Reports the helper's resident
// memory after a minute of audio, at the tenth final transcript, when input ends (with what still waits
// in the queue) and at the last final transcript (queue drained); growth is from the tenth final to the
// last. Also whether every "speech-ended" got exactly one final transcript, and for each source how far
// its final transcripts lag behind the end of their speech: faster than real time the decode queue
// serves system audio first, and the microphone's finals wait.
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t sampleRate = 16000;
constexpr std::size_t frameSamples = 320;  // 20 ms
// Only divides the due times in the feeder: ten frames of 20 ms each then fall due every 20 ms.
constexpr int speedUp = 10;

// Takes the voice options by value because the output file and the sentence are appended to them.
// Calls with the same folder overwrite the same sentence.wav, so the samples are copied out before
// returning.
std::vector<float> speak(const std::string& sentence, std::vector<std::string> voice, const std::filesystem::path& folder) {
    const auto wave = folder / "sentence.wav";
    voice.insert(voice.end(), {"-w", wave.string(), sentence});
    if (tools::ChildProcess("/usr/bin/espeak-ng", voice).finish().exitStatus != 0) {
        throw std::runtime_error("espeak-ng failed on: " + sentence);
    }
    const auto buffer = Sablon::AudioProcessor::loadAudio(wave);
    const auto samples = buffer.validSamples(0);
    return {samples.begin(), samples.end()};
}

std::vector<std::vector<float>> sentences(const std::filesystem::path& folder) {
    const char* texts[] = {
        "Good morning everyone, let us start with the quarterly numbers.",
        "Can you share your screen please?",
        "The shipment left the warehouse on Tuesday and should arrive by Friday.",
        "I think we need another week before the release.",
        "Thanks, that answers my question.",
        "Could you repeat the last part? The connection dropped for a second.",
        "Revenue grew by twelve percent, mostly from the new regions.",
        "Let's take this offline and come back to it tomorrow.",
    };
    const std::vector<std::string> voices[] = {
        {"-s", "160"}, {"-s", "190", "-p", "70"}, {"-s", "140", "-p", "30", "-v", "en-us"}, {"-s", "175", "-v", "en+f3"}};
    std::vector<std::vector<float>> spoken;
    for (std::size_t index = 0; index < std::size(texts); ++index) {
        // The voices repeat after the fourth text, so texts 0 and 4 share the first voice.
        spoken.push_back(speak(texts[index], voices[index % std::size(voices)], folder));
    }
    return spoken;
}

// One source's programme: sentences with pauses, chords with vibrato, noise, silence, over a faint floor.
std::vector<float> programme(const std::vector<std::vector<float>>& spoken, double minutes, unsigned seed) {
    // One engine drives every choice below, so a seed reproduces its programme with the same
    // standard library. Adding or reordering a draw changes everything that follows it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<float> gaussian(0.0f, 1.0f);
    const auto total = static_cast<std::size_t>(minutes * 60 * sampleRate);
    std::vector<float> samples;
    // The loop may run past the total with its last segment. The extra 30 s hold that overshoot
    // without reallocating, for instance a 20 s silence begun just before the end.
    samples.reserve(total + 30 * sampleRate);
    const auto seconds = [&](double low, double high) {
        return static_cast<std::size_t>((low + (high - low) * uniform(random)) * sampleRate);
    };
    const auto silence = [&](std::size_t count) { samples.insert(samples.end(), count, 0.0f); };
    while (samples.size() < total) {
        const double choice = uniform(random);
        // One draw picks the segment: 45% sentences, 15% chords, 15% noise and 25% long silence.
        // These are shares of segments, not of time.
        if (choice < 0.45) {
            const auto& sentence = spoken[random() % spoken.size()];
            samples.insert(samples.end(), sentence.begin(), sentence.end());
            silence(seconds(0.5, 6.0));
        } else if (choice < 0.6) {
            // Picks one of 24 semitones from 110 Hz upwards: a draw of 12 gives 220 Hz, the
            // highest draw, 23, about 415 Hz.
            const double root = 110 * std::pow(2.0, static_cast<double>(random() % 24) / 12);
            const double amplitude = 0.05 + 0.2 * uniform(random);
            const auto count = seconds(2.0, 8.0);
            for (std::size_t index = 0; index < count; ++index) {
                const double time = static_cast<double>(index) / sampleRate;
                const double vibrato = 1 + 0.004 * std::sin(2 * M_PI * 5 * time);
                double value = 0;
                for (const double ratio : {1.0, 1.25, 1.5, 2.0}) value += std::sin(2 * M_PI * root * ratio * vibrato * time);
                // Dividing the sum of four sines by 4 keeps it within the amplitude. The ramp
                // reaches full level after 0.25 s.
                samples.push_back(static_cast<float>(amplitude * value / 4 * std::min(1.0, time * 4)));
            }
            silence(seconds(0.5, 2.0));
        } else if (choice < 0.75) {
            // The product of two uniform draws favours low levels: two draws of 0.5 give 0.021,
            // while the ceiling is 0.081.
            const float level = static_cast<float>(0.001 + 0.08 * uniform(random) * uniform(random));
            const auto count = seconds(1.0, 5.0);
            for (std::size_t index = 0; index < count; ++index) samples.push_back(level * gaussian(random));
        } else {
            silence(seconds(5.0, 20.0));
        }
    }
    // Cuts the overshoot so that programmes of equal minutes have equal length. The feeder relies
    // on this, as it takes its bounds from the system audio and uses them for the microphone too.
    samples.resize(total);
    // Added last and over everything, so the pauses are not runs of digital zero.
    for (auto& sample : samples) sample += 0.0003f * gaussian(random);
    return samples;
}

// VmRSS is given in kB, so a line of 204800 kB returns 200. Returns 0 when the file cannot be
// opened or has no such line, as after the process has exited.
double residentMegabytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// What the reading side gathers in one run; the feeder does not touch it.
struct Observations {
    int speechEnded = 0;
    int finals = 0;
    // Finals whose source and end time match no waiting "speech-ended", for example a second final
    // for the same utterance.
    int finalsWithoutSpeechEnded = 0;
    int snapshots = 0;
    // By source: from reading "speech-ended" to reading its final transcript.
    std::map<std::string, std::vector<double>> lagSeconds;
    double residentAtTenthFinal = 0;  // the engine has run often enough to have taken its working memory
    double residentAtLastFinal = 0;   // once the queue has drained, this is what the helper keeps
    // Utterances still without a final, keyed by source and end time, with the moment their
    // "speech-ended" was read. A final removes its entry, so what is left when output ends is
    // reported as ended_without_final. A multimap keeps two events with the same key as two
    // entries, so neither is lost from the count.
    std::multimap<std::pair<std::string, std::int64_t>, Clock::time_point> awaiting;
};

void OrvaneSoak(benchmark::State& state) {
    const double minutes = static_cast<double>(state.range(0));
    const tools::ModelFolder::TemporaryModelFolder model(
        {.geometry = *tools::ModelFolder::namedGeometry("tiny"),
         .seed = 1,
         .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
         .alignmentHeads = std::nullopt});
    const auto spoken = sentences(model.path());
    // The two seeds give the sources different programmes built from the same spoken sentences.
    const auto system = programme(spoken, minutes, 1);
    const auto mic = programme(spoken, minutes, 2);

    for (auto _ : state) {
        tools::ChildProcess child(FENDRAL_BINARY_ROOT "/orvane/orvane",
                                  {"--model-folder", model.path().string(), "--language", "en"});
        // Diagnostics are not read during the run; a closed pipe keeps them from ever blocking the helper.
        child.closeError();
        // Waiting for "ready" keeps the helper's start-up out of the feeder's schedule and lets
        // the first memory reading show the helper before any audio.
        if (nlohmann::json::parse(child.readLine()).at("type") != "ready") throw std::runtime_error("no ready");
        const double atReady = residentMegabytes(child.pid());
        // The feeder writes this and the next two variables, and this thread reads them only after
        // the join, so they need no lock.
        double afterWarmUp = 0;
        double atInputEnd = 0;
        Clock::time_point inputClosed;

        // Writing needs its own thread: in a single one, the helper could block on a full output
        // pipe while the benchmark blocks on a full input pipe.
        std::thread feeder([&] {
            const auto start = Clock::now();
            constexpr std::size_t framesPerWrite = 10;  // 200 ms of audio every 20 ms
            // 60 * 16000 / 320 = 3000 frames, one minute of audio per source.
            const std::size_t warmUpFrames = 60 * sampleRate / frameSamples;
            for (std::size_t frame = 0; frame * frameSamples < system.size(); frame += framesPerWrite) {
                std::vector<std::uint8_t> bytes;
                for (std::size_t index = frame; index < frame + framesPerWrite && index * frameSamples < system.size(); ++index) {
                    const auto offset = static_cast<std::ptrdiff_t>(index * frameSamples);
                    // Only a programme that is not a multiple of 320 samples ends in a shorter
                    // frame; whole minutes divide evenly.
                    const auto count = std::min(frameSamples, system.size() - index * frameSamples);
                    orvane::appendFrame(bytes, 0, std::span(system).subspan(offset, count));
                    orvane::appendFrame(bytes, 1, std::span(mic).subspan(offset, count));
                }
                // Due times count from the start and not from the previous write, so a late write
                // does not delay the ones after it. Frame 3000, one minute into the audio, is due
                // at 20 * 3000 / 10 = 6000 ms.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * frame / speedUp));
                child.write(bytes);
                // Holds for a single write, the one whose ten frames include frame 3000, so the
                // memory is sampled once.
                if (frame <= warmUpFrames && warmUpFrames < frame + framesPerWrite) afterWarmUp = residentMegabytes(child.pid());
            }
            atInputEnd = residentMegabytes(child.pid());
            inputClosed = Clock::now();
            // The end of input is what lets the helper finish its queue and end its output, and
            // that in turn ends the reading loop.
            child.closeInput();
        });

        Observations seen;
        // The loop has no exit condition of its own: it ends when readLine throws because there is
        // no more output.
        try {
            while (true) {
                const auto event = nlohmann::json::parse(child.readLine());
                const auto type = event.at("type").get<std::string>();
                if (type == "speech-ended") {
                    ++seen.speechEnded;
                    seen.awaiting.emplace(std::pair{event.at("source").get<std::string>(), event.at("ended_at").get<std::int64_t>()},
                                          Clock::now());
                } else if (type == "transcript" && event.at("final").get<bool>()) {
                    ++seen.finals;
                    // Sampled at every final, so the value left after the loop belongs to the last
                    // one.
                    seen.residentAtLastFinal = residentMegabytes(child.pid());
                    // Stays 0 in a run with fewer than ten finals; the growth counter checks for
                    // that before dividing.
                    if (seen.finals == 10) seen.residentAtTenthFinal = seen.residentAtLastFinal;
                    const auto match = seen.awaiting.find({event.at("source"), event.at("ended_at")});
                    if (match == seen.awaiting.end()) {
                        ++seen.finalsWithoutSpeechEnded;
                    } else {
                        // The lag runs between two reads on this side, so it includes any time the
                        // events spent waiting in the pipe.
                        seen.lagSeconds[match->first.first].push_back(
                            std::chrono::duration<double>(Clock::now() - match->second).count());
                        seen.awaiting.erase(match);
                    }
                } else if (type == "transcript") {
                    ++seen.snapshots;
                }
            }
        } catch (const std::runtime_error&) {
            // standard output has ended
        }
        feeder.join();
        // From closing the input to the end of the helper's output, which covers whatever was
        // still queued.
        const double drainSeconds = std::chrono::duration<double>(Clock::now() - inputClosed).count();
        const auto outcome = child.finish();

        state.counters["exit_status"] = outcome.exitStatus;
        state.counters["audio_minutes_per_source"] = minutes;
        state.counters["rss_ready_MB"] = atReady;
        state.counters["rss_after_warm_up_MB"] = afterWarmUp;
        state.counters["rss_input_end_MB"] = atInputEnd;
        state.counters["rss_drained_MB"] = seen.residentAtLastFinal;
        state.counters["rss_tenth_final_MB"] = seen.residentAtTenthFinal;
        // With 200 MB at the tenth final and 220 MB at the last, this gives 100 * 20 / 200 = 10.
        state.counters["rss_growth_pct"] =
            seen.residentAtTenthFinal > 0
                ? 100 * (seen.residentAtLastFinal - seen.residentAtTenthFinal) / seen.residentAtTenthFinal
                : 0;
        state.counters["speech_ended"] = seen.speechEnded;
        state.counters["finals"] = seen.finals;
        state.counters["ended_without_final"] = static_cast<double>(seen.awaiting.size());
        state.counters["final_without_ended"] = seen.finalsWithoutSpeechEnded;
        state.counters["snapshots_written"] = seen.snapshots;
        for (const std::string source : {"system", "mic"}) {
            // Indexing the map creates an empty list for a source without finals, whose
            // percentiles are then reported as 0.
            auto& lags = seen.lagSeconds[source];
            std::sort(lags.begin(), lags.end());
            // Picks an existing value at the truncated rank, without interpolation, so the list
            // must be sorted first. With 11 lags the median is lags[5], and 0.95 * 10 = 9.5 picks
            // lags[9].
            const auto percentile = [&](double fraction) {
                return lags.empty() ? 0.0 : lags[static_cast<std::size_t>(fraction * static_cast<double>(lags.size() - 1))];
            };
            state.counters["lag_" + source + "_median_s"] = percentile(0.5);
            state.counters["lag_" + source + "_p95_s"] = percentile(0.95);
            state.counters["lag_" + source + "_max_s"] = percentile(1.0);
        }
        state.counters["drain_after_input_s"] = drainSeconds;
    }
}
// Minutes of audio per source: a quick look, and the soak itself (two minutes of sending at ten times
// real time, then the drain).
BENCHMARK(OrvaneSoak)->ArgName("minutes")->Arg(2)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
