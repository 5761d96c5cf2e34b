#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FacadeFixtures.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/ML/Primitives/AvailableProcessors.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/Facade/Sablon.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"

namespace {

using Engine = ::Sablon::Sablon;
using ::Sablon::DecodingOptions;
using FendralCore::ZovozazOrezi;

// Built on the first call and kept for the rest of the process, so a callback left set on it would
// still be there in the next test.
Engine& sharedEngine() {
    static Engine engine(FacadeFixtures::loadingConfig(FacadeFixtures::englishModelFolder().path()));
    return engine;
}

// Short windows of a random model: a couple of dozen tokens each (the end token is suppressed), every
// attempt accepted.
DecodingOptions quickOptions(std::optional<std::int64_t> workers = std::nullopt) {
    // Taken from the loaded tokenizer and not written as a number, so the first call of this
    // function also loads the shared engine.
    const std::int64_t endToken = sharedEngine().tokenizer()->specialTokens().endToken;
    return DecodingOptions({.language = "en",
                            .temperatureFallbackCount = 0,
                            .sampleLength = 24,
                            .supressTokens = std::vector<std::int64_t>{endToken},
                            .compressionRatioThreshold = std::nullopt,
                            .logProbThreshold = std::nullopt,
                            .firstTokenLogProbThreshold = std::nullopt,
                            .concurrentWorkerCount = workers});
}

// An outcome holds either results or an exception, and rethrowing is the way to read the message.
// If it holds results, std::get itself throws inside the try, and the text of that exception is
// returned, which matches no expected message.
std::string errorMessage(const Engine::Outcome& outcome) {
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const ZovozazOrezi& error) {
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(SablonEntryPoints, UnbalancedInputsGiveOneFailedOutcome) {
    const auto audio = FacadeFixtures::tone(1);
    // Three views of the same tone. Spans own nothing, so `audio` has to outlive them.
    const std::vector<std::span<const float>> arrays(3, audio);
    struct Case {
        std::size_t optionCount;
        std::optional<std::vector<std::int64_t>> offsets;
        const char* message;
    };
    // Against three arrays, the first case has two options and no offsets; the second has three
    // options but only two offsets, so it gets past the first check and fails the second.
    const Case cases[] = {
        {2, std::nullopt, "The number of audio arrays and decoding options must be balanced."},
        {3, std::vector<std::int64_t>{0, 1}, "The number of audio arrays and seek offset indexes must be balanced."},
    };
    for (const auto& [optionCount, offsets, message] : cases) {
        const auto outcomes = sharedEngine().transcribeWithOptions(
            arrays, std::vector<std::optional<DecodingOptions>>(optionCount, quickOptions()), offsets);
        // The mismatch belongs to no single array, so there is one outcome, not three, and it is
        // returned and not thrown.
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(errorMessage(outcomes[0]), message);
    }
}

TEST(SablonEntryPoints, BatchesKeepInputOrderAndTellArraysApart) {
    auto& engine = sharedEngine();
    std::vector<std::vector<float>> audio;
    // Lengths run from 1.0 to 3.0 seconds in steps of 0.5 and pitches from 200 to 400 Hz, so no
    // two arrays are alike.
    for (int index = 0; index < 5; ++index) audio.push_back(FacadeFixtures::tone(1.0 + index * 0.5, 200.0f + 50 * index));
    const std::vector<std::span<const float>> arrays(audio.begin(), audio.end());
    const std::vector<std::int64_t> offsets = {0, 1000, 2000, 3000, 4000};

    // Reports reach the callback on the progress executor, possibly after the batch has returned,
    // so the record they write outlives this test's frame.
    struct Reports {
        // Guards both sets, as the callbacks may run on other threads while the test reads them.
        std::mutex mutex;
        std::condition_variable reported;
        std::set<std::int64_t> windows;
        std::set<std::int64_t> segmentSeeks;
    };
    const auto reports = std::make_shared<Reports>();
    // The shared pointer is captured by value, which keeps the record alive for a report that
    // comes after the test has ended.
    engine.setSegmentDiscoveryCallback([reports](const std::vector<::Sablon::TranscriptionSegment>& segments) {
        const std::lock_guard lock(reports->mutex);
        for (const auto& segment : segments) reports->segmentSeeks.insert(segment.seek);
    });
    // Two workers for five arrays, so the order in which arrays finish need not be the input
    // order.
    const auto outcomes = engine.transcribeWithOptions(
        arrays, std::vector<std::optional<DecodingOptions>>(5, quickOptions(2)), offsets,
        [reports](const ::Sablon::TranscriptionProgress& progress) -> std::optional<bool> {
            const std::lock_guard lock(reports->mutex);
            reports->windows.insert(progress.windowId);
            reports->reported.notify_all();
            // Gives no verdict, and the batch is expected to run on to its end.
            return std::nullopt;
        });
    // The single transcriptions below use the same engine, and their segments must not be recorded
    // with those of the batch.
    engine.setSegmentDiscoveryCallback({});

    ASSERT_EQ(outcomes.size(), 5u);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const auto& results = std::get<Engine::Results>(outcomes[index]);
        ASSERT_EQ(results.size(), 1u);
        // Each array's own length shows that the outcome is in its place.
        EXPECT_DOUBLE_EQ(results[0]->timings().inputAudioSeconds, 1.0 + static_cast<double>(index) * 0.5) << index;
        // The same array alone gives the same text.
        EXPECT_EQ(results[0]->text(), engine.transcribeFirst(arrays[index], quickOptions())->text()) << index;
    }
    // Held from here to the end of the test, except while wait_for sleeps. The predicate is tested
    // before the first wait, so a report that came earlier is not missed.
    std::unique_lock lock(reports->mutex);
    // Not every array need report, but the fifth one's report arrives, possibly after the batch returned.
    EXPECT_TRUE(reports->reported.wait_for(lock, std::chrono::seconds(60), [&] { return reports->windows.count(4) > 0; }))
        << "the fifth array reports as window 4";
    // Five arrays have window numbers 0 to 4.
    for (const auto window : reports->windows) EXPECT_LE(window, 4);
    // Each array's single window starts at seek 0, so a shifted segment carries its array's offset.
    EXPECT_TRUE(reports->segmentSeeks.count(offsets[4])) << "the fifth array's segments are shifted by its offset";
    // The offsets are 1000 apart and each array has a single window, so a seek outside the list
    // means a shift that was wrong or applied twice.
    for (const auto seek : reports->segmentSeeks) EXPECT_TRUE(std::count(offsets.begin(), offsets.end(), seek)) << seek;
}

// Stands in for the mel model and yields nothing for any window, as a failing stage would.
class NoFeatures : public ::Sablon::FeatureExtracting {
public:
    // 80 mel bins and 480000 samples, which is 30 seconds at 16 kHz.
    std::optional<std::int64_t> melCount() const override { return 80; }
    std::optional<std::int64_t> windowSamples() const override { return 480000; }
    std::optional<Platform::ML::MultiArray> logMelSpectrogram(const Platform::ML::MultiArray&) override {
        return std::nullopt;
    }
};

// Stands in for the mel model and notes the threads of the pool each window would compute on.
class PoolObservingFeatures : public NoFeatures {
public:
    std::optional<Platform::ML::MultiArray> logMelSpectrogram(const Platform::ML::MultiArray&) override {
        const std::lock_guard lock(mutex);
        threadCounts.insert(Platform::ML::Primitives::WorkerPool::current().threadCount());
        return std::nullopt;
    }
    std::mutex mutex;
    std::set<int> threadCounts;
};

// A component computing outside any model's predictions (as the decoder's session steps do) still
// computes on its engine's threads, on the caller's thread and on those of a batch.
TEST(SablonEntryPoints, OperationsComputeOnTheEnginesThreads) {
    const int budget = Platform::ML::Primitives::availableProcessors() + 1;
    auto config = FacadeFixtures::loadingConfig(FacadeFixtures::englishModelFolder().path());
    const auto features = std::make_shared<PoolObservingFeatures>();
    config.featureExtractor = features;
    config.threadBudget = budget;
    Engine engine(config);
    const auto audio = FacadeFixtures::tone(2);
    EXPECT_THROW(engine.transcribe(std::span<const float>(audio), quickOptions()), ZovozazOrezi);
    const std::vector<std::span<const float>> arrays(3, std::span<const float>(audio));
    engine.transcribeWithOptions(arrays, std::vector<std::optional<DecodingOptions>>(arrays.size(), quickOptions()));
    EXPECT_EQ(features->threadCounts, std::set<int>{budget});
}

TEST(SablonEntryPoints, AFailedVoiceActivityChunkFailsTheTranscription) {
    auto config = FacadeFixtures::loadingConfig(FacadeFixtures::englishModelFolder().path());
    // Swapped in through the configuration before construction, so this test cannot use the shared
    // engine.
    config.featureExtractor = std::make_shared<NoFeatures>();
    Engine engine(config);
    auto options = quickOptions();
    options.chunkingStrategy = ::Sablon::ChunkingStrategy::vad;
    // Longer than the 30 second window that NoFeatures declares, so the audio does not fit in one
    // window.
    const auto audio = FacadeFixtures::tone(40);
    try {
        engine.transcribe(std::span<const float>(audio), options);
        ADD_FAILURE() << "chunks that failed were reported as a transcription";
    } catch (const ZovozazOrezi& error) {
        // The message of the failed stage must come through chunking unchanged.
        EXPECT_EQ(error.message(), "Mel output is nil");
    }
}

// Chunks are read as they are transcribed: once a stop is asked for, the chunk being transcribed is
// the last, and its result says the transcription is incomplete.
TEST(SablonEntryPoints, AStopEndsVoiceActivityChunkingAtTheChunkInHand) {
    auto& engine = sharedEngine();
    auto options = quickOptions(1);
    options.chunkingStrategy = ::Sablon::ChunkingStrategy::vad;
    // A tone without pauses: three chunks of 30 s each.
    const auto audio = FacadeFixtures::tone(90);
    const auto whole = engine.transcribe(std::span<const float>(audio), options);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_FALSE(whole.back()->incomplete());

    std::stop_source stop;
    stop.request_stop();
    const auto stopped = engine.transcribe(std::span<const float>(audio), options, {}, {}, stop.get_token());
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped.front()->incomplete());
}

// Mono 16-bit PCM WAV at 16 kHz.
void writeWave(const std::filesystem::path& path, const std::vector<float>& samples) {
    // Samples must lie between -1 and 1, since nothing is clamped before the conversion to 16
    // bits.
    std::ofstream file(path, std::ios::binary);
    // Writes the lowest bytes of the value as they lie in memory, which gives the little-endian
    // fields of the format on a little-endian machine.
    const auto put = [&](std::uint32_t value, int bytes) { file.write(reinterpret_cast<const char*>(&value), bytes); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    file << "RIFF";
    // 36 is what follows this field besides the samples: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header. One second of audio has 32000 data bytes, so 32036 is
    // written.
    put(36 + dataBytes, 4);
    file << "WAVEfmt ";
    // The byte rate of 32000 is 16000 samples of 2 bytes each, and has to change along with the
    // rate or the sample width.
    put(16, 4), put(1, 2), put(1, 2), put(16000, 4), put(32000, 4), put(2, 2), put(16, 2);
    file << "data";
    put(dataBytes, 4);
    // Goes through the signed type first so that negative samples keep their bit pattern: -0.3
    // becomes -9830 and is stored as 55706. A direct conversion of a negative float to an unsigned
    // type is undefined.
    for (const auto sample : samples) put(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767)), 2);
}

TEST(SablonEntryPoints, AFailingFileAmongThree) {
    auto& engine = sharedEngine();
    const auto folder = std::filesystem::temp_directory_path() / "sablon-facade-files";
    std::filesystem::create_directories(folder);
    const auto broken = folder / "broken.wav";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // engine opens the file.
    std::ofstream(broken) << "not audio";
    const auto first = folder / "first.wav", last = folder / "last.wav";
    writeWave(first, FacadeFixtures::tone(1));
    writeWave(last, FacadeFixtures::tone(2));
    const std::vector<std::filesystem::path> paths = {first, broken, last};
    std::vector<::Sablon::TranscriptionState> states;
    // Captures a local by reference, so it must be taken off the shared engine before this test
    // returns.
    engine.setTranscriptionStateCallback([&](auto state) { states.push_back(state); });
    const auto results = engine.transcribe(paths, quickOptions());
    engine.setTranscriptionStateCallback({});
    // Done before the assertions, because a failed ASSERT leaves the function at once and would
    // leave the folder behind.
    std::filesystem::remove_all(folder);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].has_value());
    // A file that cannot be read leaves an empty place, so the results still line up with the
    // paths.
    EXPECT_FALSE(results[1].has_value());
    EXPECT_TRUE(results[2].has_value());
    using ::Sablon::TranscriptionState;
    // The states are those of the whole call: each appears once for the three files, and the
    // broken one does not prevent `finished`.
    EXPECT_EQ(states, (std::vector<TranscriptionState>{TranscriptionState::convertingAudio,
                                                       TranscriptionState::transcribing, TranscriptionState::finished}));
}

}  // namespace

namespace {

TEST(SablonEntryPoints, TheLanguageOfAFileIsThatOfItsFirstWindow) {
    // Detection needs a multilingual model, and the shared engine's is English-only.
    const auto modelFolder = FacadeFixtures::makeModelFolder("whisper-multilingual-tokenizer");
    Engine engine(FacadeFixtures::loadingConfig(modelFolder->path()));
    const auto folder = std::filesystem::temp_directory_path() / "sablon-facade-language";
    std::filesystem::create_directories(folder);
    // 30 s of one tone, then 5 s of another that detection must not read.
    auto samples = FacadeFixtures::tone(30, 220);
    const auto tail = FacadeFixtures::tone(5, 1800);
    samples.insert(samples.end(), tail.begin(), tail.end());
    const auto path = folder / "speech.wav";
    writeWave(path, samples);

    // The first 480000 samples of 560000. They are then rounded as writeWave does and divided by
    // 32768: 0.3 becomes 9830 and then about 0.29999.
    std::vector<float> firstWindow(samples.begin(), samples.begin() + 30 * 16000);
    // The file holds 16-bit samples; the array gets the same quantisation.
    for (auto& sample : firstWindow) sample = static_cast<float>(static_cast<std::int16_t>(sample * 32767)) / 32768;
    const auto [fileLanguage, fileProbabilities] = engine.detectLanguage(path);
    const auto [arrayLanguage, arrayProbabilities] = engine.detectLangauge(firstWindow);
    // A random model barely tells inputs apart, so only an exact match shows that the same samples were read.
    EXPECT_EQ(fileLanguage, arrayLanguage);
    // Compares the whole set of probabilities and not just the winner, which two different inputs
    // could share.
    EXPECT_EQ(fileProbabilities, arrayProbabilities);

    // Runs while the folder still exists, so the file is the only thing missing.
    EXPECT_THROW(engine.detectLanguage(folder / "missing.wav"), std::exception);
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The counts of the work done, which do not depend on the clock.
std::vector<double> workCounts(const ::Sablon::TranscriptionTimings& timings) {
    // Both engines' counts are listed in the same order, so two runs compare element by element.
    return {timings.inputAudioSeconds,    timings.totalAudioProcessingRuns, timings.totalLogmelRuns,
            timings.totalEncodingRuns,    timings.totalDecodingLoops,       timings.totalDecodingFallbacks,
            timings.totalDecodingWindows, timings.totalTimestampAlignmentRuns};
}

TEST(SablonEntryPoints, AFileDecodedWindowByWindowTranscribesAsItsArray) {
    const TestAudioFiles files;
    const struct {
        std::string name;
        std::filesystem::path path;
        DecodingOptions options;
    } cases[] = {
        // Several reads from the file, each converted on, and a last window cut short.
        {"44.1 kHz stereo", files.make("stereo.wav", {"0.4*sin(2*PI*220*t)", "0.2*sin(2*PI*330*t)"}, 44100, 95),
         quickOptions()},
        {"16 kHz mono, clips that go back", files.make("mono.wav", {"0.4*sin(2*PI*220*t)*sin(2*PI*0.3*t)"}, 16000, 80),
         [] {
             auto options = quickOptions();
             // Two clips, 40 to 75 seconds and then 3 to 38.5. The second begins before the first,
             // so reading the file forward once is not enough.
             options.clipTimestamps = {40.0f, 75.0f, 3.0f, 38.5f};
             return options;
         }()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto config = FacadeFixtures::loadingConfig(FacadeFixtures::englishModelFolder().path());
        // Each path gets a fresh engine, so the work counted for one run cannot end up in the
        // other's timings.
        Engine fromFile(config);
        Engine fromArray(config);
        const auto fileResults = fromFile.transcribe(testCase.path, testCase.options);
        // Loads the whole file at once, as the reference for the engine that reads it window by
        // window.
        const auto array = ::Sablon::AudioProcessor::loadAudioAsFloatArray(testCase.path);
        const auto arrayResults = fromArray.transcribe(std::span<const float>(array), testCase.options);
        ASSERT_EQ(fileResults.size(), 1u);
        ASSERT_EQ(arrayResults.size(), 1u);
        const auto& file = *fileResults.front();
        const auto& expected = *arrayResults.front();
        // Without this, two empty transcriptions would be equal and the comparisons below would
        // prove nothing.
        EXPECT_FALSE(expected.segments().empty());
        EXPECT_EQ(file.segments(), expected.segments());
        EXPECT_EQ(file.text(), expected.text());
        EXPECT_EQ(file.language(), expected.language());
        EXPECT_EQ(workCounts(file.timings()), workCounts(expected.timings()));
    }
}

}  // namespace
