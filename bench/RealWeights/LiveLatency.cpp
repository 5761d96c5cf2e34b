/*
 * Measures how long a live helper process takes to deliver the final transcript after an utterance
 * ends. For each model and audio source a run starts one helper and plays it clips of about three
 * seconds at the speed of speech, each between stretches of silence. The benchmark's thread writes
 * the audio frames while a second thread reads the helper's events and queues the arrival times of
 * final transcripts under a mutex. The median of the latencies becomes the reported time.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RealWeightBenchmarks.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "orvane/FrameEncoding.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

namespace bench::realweights {

namespace {

using Clock = std::chrono::steady_clock;
// Has to change together with frameTime: 320 samples at 16 kHz last 20 ms, which keeps the feed at
// real time.
constexpr std::size_t frameSamples = 320;  // 20 ms
constexpr auto frameTime = std::chrono::milliseconds(20);
// Silence before each utterance, and the longest wait for its final transcript.
constexpr std::size_t leadingSilentFrames = 25;
constexpr auto longestWait = std::chrono::seconds(20);

struct Source {
    const char* name;
    std::uint8_t kind;  // the frame kind on the wire
};
constexpr Source sources[] = {{"mic", 1}, {"system", 0}};

// The helper with a thread that notes when each final transcript arrives.
class TimedHelper {
public:
    explicit TimedHelper(const std::filesystem::path& folder)
        : helper_(ORVANE_PROGRAM, {"--model-folder", folder.string(), "--tokenizer-folder", folder.string(),
                                   "--language", "en"}) {
        // Waits out the start-up before any audio is sent. It reads on this thread, so it must
        // come before the reader starts.
        if (nlohmann::json::parse(helper_.readLine()).at("type") != "ready") throw std::runtime_error("orvane is not ready");
        // Started in the body rather than the initialiser list, because the thread uses members
        // declared after reader_.
        reader_ = std::thread([this] { readEvents(); });
    }
    ~TimedHelper() {
        // Input is closed first so that the helper can end. The reader leaves its loop only
        // through an exception, so joining while the helper still waits for input would block.
        helper_.closeInput();
        reader_.join();
        helper_.finish();
    }
    TimedHelper(const TimedHelper&) = delete;
    TimedHelper& operator=(const TimedHelper&) = delete;

    void write(std::uint8_t kind, std::span<const float> samples) {
        // The buffer is reused between frames, and appendFrame adds to what it holds.
        frame_.clear();
        orvane::appendFrame(frame_, kind, samples);
        helper_.write(frame_);
    }
    // When the next final transcript came, if it has by `deadline`.
    std::optional<Clock::time_point> nextFinal(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        // A transcript that is already queued is still handed out after the helper has ended; the
        // exception comes only once the queue is empty.
        if (!arrived_.wait_until(lock, deadline, [&] { return !finals_.empty() || ended_; }) || finals_.empty()) {
            if (ended_) throw std::runtime_error("orvane ended before a final transcript");
            return std::nullopt;
        }
        const auto time = finals_.front();
        finals_.pop_front();
        return time;
    }

private:
    void readEvents() {
        try {
            while (true) {
                const auto event = nlohmann::json::parse(helper_.readLine());
                // The order matters: `final` is looked up only on transcripts, as at() throws on a
                // missing key and would end the reading.
                if (event.at("type") != "transcript" || event.at("final") != true) continue;
                const std::lock_guard lock(mutex_);
                // Stamped on arrival, so the latency does not depend on when the other thread
                // wakes.
                finals_.push_back(Clock::now());
                arrived_.notify_all();
            }
        } catch (const std::exception&) {
            // The end of the output and an unreadable event both land here, and waking the waiter
            // spares it the rest of its deadline.
            const std::lock_guard lock(mutex_);
            ended_ = true;
            arrived_.notify_all();
        }
    }

    tools::ChildProcess helper_;
    std::vector<std::uint8_t> frame_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Clock::time_point> finals_;
    bool ended_ = false;
};

// The clips nearest 3 s long.
std::vector<SpeechClip> threeSecondClips(std::vector<SpeechClip> sentences, int count) {
    const auto distance = [](const SpeechClip& clip) {
        // Length from the file size alone: a 44-byte header, then 32,000 bytes a second, so 96,044
        // bytes are 3 s.
        return std::abs(static_cast<double>(std::filesystem::file_size(clip.file) - 44) / 32000 - 3.0);
    };
    // Stable, so clips equally near keep their given order.
    std::stable_sort(sentences.begin(), sentences.end(),
                     [&](const SpeechClip& a, const SpeechClip& b) { return distance(a) < distance(b); });
    sentences.resize(std::min<std::size_t>(sentences.size(), static_cast<std::size_t>(count)));
    return sentences;
}

// Feeds the utterance in real time, then silence until its final transcript comes; how long after
// the last sample of speech that was.
double finalLatency(TimedHelper& helper, std::uint8_t kind, const std::vector<float>& speech) {
    const std::vector<float> silence(frameSamples, 0.0f);
    // Due times advance in fixed steps from here, so a late wake-up does not add to the delay of
    // later frames.
    auto next = Clock::now();
    for (std::size_t frame = 0; frame < leadingSilentFrames; ++frame, next += frameTime) {
        std::this_thread::sleep_until(next);
        helper.write(kind, silence);
    }
    for (std::size_t offset = 0; offset < speech.size(); offset += frameSamples, next += frameTime) {
        std::this_thread::sleep_until(next);
        // The last frame may be short: 48,100 samples make 150 full frames and one of 100.
        const auto end = std::min(offset + frameSamples, speech.size());
        helper.write(kind, std::span(speech).subspan(offset, end - offset));
    }
    const auto speechEnd = Clock::now();
    while (Clock::now() - speechEnd < longestWait) {
        // This wait also paces the silence: it lasts until the next frame is due, or ends early
        // when a transcript arrives.
        if (const auto final = helper.nextFinal(next)) return std::chrono::duration<double>(*final - speechEnd).count();
        helper.write(kind, silence);
        next += frameTime;
    }
    throw std::runtime_error("no final transcript within 20 s of the speech's end");
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    // Nearest rank: of ten values, 0.5 picks index 4 and 0.95 index 9. The values must not be
    // empty, which the check on clips in registerLiveLatency ensures.
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

void registerLiveLatency(const Options& options, const std::vector<SpeechClip>& sentences) {
    const auto clips = threeSecondClips(sentences, options.utterances);
    if (clips.empty()) return;
    for (const auto& model : options.models) {
        for (const auto& source : sources) {
            registerRun("LiveFinal/" + model + "/" + source.name, [model, source, clips](benchmark::State& state) {
                // One helper serves all clips of a run, so its start and model loading stay out of
                // the latencies.
                TimedHelper helper(modelFolder(model));
                std::vector<double> latencies;
                for (const auto& clip : clips) {
                    const auto speech =
                        Sablon::AudioProcessor::loadAudioAsFloatArray(clip.file);
                    latencies.push_back(finalLatency(helper, source.kind, speech));
                }
                const auto median = percentile(latencies, 0.5);
                state.SetIterationTime(median);
                state.counters["utterances"] = static_cast<double>(latencies.size());
                state.counters["median_ms"] = 1000 * median;
                state.counters["p95_ms"] = 1000 * percentile(latencies, 0.95);
                state.counters["worst_ms"] = 1000 * *std::max_element(latencies.begin(), latencies.end());
            });
        }
    }
}

}  // namespace bench::realweights
