/*
 * Drives AudioProcessor with scripted audio and checks what it records, reports, logs and streams.
 * A recording test starts the processor of a ScriptedCapture, pushes sine buffers through
 * deliverAll and then reads samples, energy entries or callback counts. The test's input and the
 * processor's copy share one state, so formats and failures are set before a start and stream
 * counts read after it. Handlers run on the delivering thread, so results are read without
 * waiting. Energy, purge and logging tests call processBuffer directly, the helpers run through
 * case tables, and one device test uses the machine's real sound system.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "LogCapture.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "ScriptedAudioInput.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"

using namespace Sablon;
using FendralCore::ZovozazOrezi;
using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;

namespace {

// A processor recording from a scripted 48 kHz stereo input.
struct ScriptedCapture {
    // Must stay declared before processor, whose initializer copies it. The copy shares the state
    // pointer, so changes made through this member reach the processor's input too.
    ScriptedAudioInput input;
    std::shared_ptr<AudioProcessor> processor = std::make_shared<AudioProcessor>(
        std::shared_ptr<const ScriptedAudioInput>(std::make_shared<ScriptedAudioInput>(input)));

    // ASSERT_TRUE leaves only this function, not the calling test: after a refused buffer the
    // remaining ones are skipped, the failure is recorded and the test goes on.
    void deliverAll(const std::vector<PCMBuffer>& buffers) const {
        for (const auto& buffer : buffers) ASSERT_TRUE(input.deliver(buffer));
    }
};

std::vector<float> constant(std::size_t count, float value) { return std::vector<float>(count, value); }

// Root mean square: the inner product of the samples with themselves, divided by their count, then
// the root. The span must not be empty, or the division is 0/0.
float rms(std::span<const float> samples) {
    return std::sqrt(std::inner_product(samples.begin(), samples.end(), samples.begin(), 0.0f) /
                     static_cast<float>(samples.size()));
}

// One second at 48 kHz in steps of 1600 frames makes 30 buffers, and a third of 48000 frames
// leaves about 16000 samples.
TEST(Capture, ConvertsEachBufferToMono16kHzWithOneEnergyEntry) {
    ScriptedCapture capture;
    std::vector<std::size_t> callbackSizes;
    capture.processor->startRecordingLive(std::nullopt, [&](const std::vector<float>& samples) {
        callbackSizes.push_back(samples.size());
    });
    EXPECT_EQ(capture.input.state->framesPerBuffer, 1600u);
    const auto buffers = sineBuffers(AudioFormat{48000, 2}, 1.0, 1600);
    capture.deliverAll(buffers);

    const auto samples = capture.processor->audioSamples();
    // One continuous conversion: only the resampler's delay is still queued.
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 64);
    // The callback receives just the newly converted samples, so its sizes add up to the whole
    // recording without gaps or repeats.
    EXPECT_EQ(std::accumulate(callbackSizes.begin(), callbackSizes.end(), std::size_t{0}), samples.size());
    // One call for each delivered buffer, even though the resampler holds some samples back.
    EXPECT_EQ(callbackSizes.size(), buffers.size());
    // Both channels carry the same 0.5 sine: the mono mix keeps its level.
    EXPECT_NEAR(rms(std::span(samples).subspan(1000, 8000)), 0.5f / std::sqrt(2.0f), 0.01f);
    // The first entry has no earlier one to be measured against, so its relative energy is 0 in
    // spite of the loud sine.
    const auto energy = capture.processor->audioEnergy();
    ASSERT_EQ(energy.size(), buffers.size());
    EXPECT_EQ(energy.front().rel, 0.0f);
    EXPECT_EQ(capture.processor->relativeEnergy().size(), buffers.size());
}

// Input already in the target format keeps its exact count and values, with no resampler delay to
// allow for. The format is changed before the start, so a query of it during the start sees 16 kHz
// mono.
TEST(Capture, BuffersAt16kHzAreTakenAsTheyAre) {
    ScriptedCapture capture;
    capture.input.state->format = AudioFormat{16000, 1};
    capture.processor->startRecordingLive();
    const auto buffers = sineBuffers(AudioFormat{16000, 1}, 0.5, 1600);
    capture.deliverAll(buffers);
    const auto samples = capture.processor->audioSamples();
    // Stops the test on a wrong count, because std::equal below reads as many samples as the first
    // buffer has without checking the end of the recording.
    ASSERT_EQ(samples.size(), 8000u);
    const auto first = buffers[0].validSamples(0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin()));
}

// Levels are compared in decibels: rel is the distance of a buffer above the reference, divided by
// the distance from the reference to full scale at 0 dB. The reference comes from earlier entries,
// so the order of these five buffers determines the expected values.
TEST(Capture, EnergyEntriesFollowTheQuietestRecentBuffer) {
    AudioProcessor processor(std::make_shared<ScriptedAudioInput>());
    processor.processBuffer(constant(1600, 0.01f));
    processor.processBuffer(constant(1600, 0.1f));
    processor.processBuffer(constant(1600, 1.0f));
    processor.processBuffer(constant(1600, 0.0f));
    processor.processBuffer({0.5f, -0.25f, 0.125f});
    const auto energy = processor.audioEnergy();
    ASSERT_EQ(energy.size(), 5u);
    EXPECT_EQ(energy[0].rel, 0.0f);
    EXPECT_NEAR(energy[0].avg, 0.01f, 1e-7f);
    EXPECT_EQ(energy[0].max, 0.01f);
    EXPECT_EQ(energy[0].min, 0.01f);
    // -20 dB against a -40 dB reference: halfway to full scale.
    EXPECT_NEAR(energy[1].rel, 0.5f, 1e-5f);
    // Full scale is 0 dB, the top of the range whatever the reference is.
    EXPECT_NEAR(energy[2].rel, 1.0f, 1e-6f);
    // Digital silence has no finite decibel value, yet its entry must come out as plain zeros and
    // not as NaN or infinity.
    EXPECT_EQ(energy[3], (EnergyEntry{0, 0, 0, 0}));
    // The silent buffer is now the reference: 1e-8 stands in for its level.
    EXPECT_GT(energy[4].rel, 0.9f);
    // The extremes go by magnitude: in {0.5, -0.25, 0.125} the largest is 0.5 and the smallest
    // 0.125, not -0.25.
    EXPECT_FLOAT_EQ(energy[4].max, 0.5f);
    EXPECT_FLOAT_EQ(energy[4].min, 0.125f);
    // relativeEnergy is the rel column of the entries, in the order of arrival.
    EXPECT_EQ(processor.relativeEnergy(), (std::vector<float>{energy[0].rel, energy[1].rel, energy[2].rel, 0, energy[4].rel}));
}

// Before the last buffer there are 21 entries: one of 0.001 and twenty of 0.1. A window of twenty
// thus just excludes the quiet one, while a window of 21 would still include it and give 2/3.
TEST(Capture, TheReferenceIsTheQuietestOfTheLastTwentyEntries) {
    AudioProcessor processor(std::make_shared<ScriptedAudioInput>());
    processor.processBuffer(constant(160, 0.001f));
    for (int index = 0; index < 20; ++index) processor.processBuffer(constant(160, 0.1f));
    processor.processBuffer(constant(160, 0.1f));
    // The 0.001 entry has left the window: the reference is 0.1 and 0.1 is at the bottom.
    EXPECT_NEAR(processor.relativeEnergy().back(), 0.0f, 1e-6f);
    // The second entry was measured while 0.001 was the reference: -20 dB against -60 dB gives 40
    // / 60. It keeps that value after the quiet entry leaves the window.
    EXPECT_NEAR(processor.relativeEnergy()[1], 2.0f / 3.0f, 1e-5f);
}

// Suppression replaces the sound but keeps time running: the input still delivers its sine, and
// the recording grows by the same length in silence.
TEST(Capture, SuppressedInputRecordsZerosOfTheSameLength) {
    ScriptedCapture capture;
    capture.processor->startRecordingLive();
    capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.2, 1600));
    const auto heard = capture.processor->audioSamples().size();
    capture.processor->setInputSuppressed(true);
    EXPECT_TRUE(capture.processor->isInputSuppressed());
    capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.2, 1600));
    const auto samples = capture.processor->audioSamples();
    // 0.2 s at 48 kHz is 9600 frames, or 3200 samples at 16 kHz; the margin covers what the
    // resampler holds back.
    EXPECT_NEAR(static_cast<double>(samples.size() - heard), 3200, 64);
    // Compared with exact zero from the first sample after the switch, so no remainder of the
    // earlier sine may leak out of the conversion.
    EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(heard), samples.end(),
                            [](float sample) { return sample == 0; }));
    EXPECT_EQ(capture.processor->audioEnergy().back().max, 0.0f);
}

// Samples are numbered from 1, so the kept values show which end was cut: keeping 10 of 25 drops 1
// to 15. Asking for more than there is keeps everything, and 0 empties the recording.
TEST(Capture, PurgeKeepsTheNewestSamples) {
    struct Case {
        std::size_t count;
        std::int64_t keepingLast;
        std::vector<float> kept;
    };
    const std::vector<Case> cases = {
        {25, 10, {16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {5, 10, {1, 2, 3, 4, 5}},
        {5, 0, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.count);
        AudioProcessor processor(std::make_shared<ScriptedAudioInput>());
        std::vector<float> samples(testCase.count);
        std::iota(samples.begin(), samples.end(), 1.0f);
        processor.processBuffer(samples);
        processor.purgeAudioSamples(testCase.keepingLast);
        EXPECT_EQ(processor.audioSamples(), testCase.kept);
    }
}

// Follows one processor through pause, two resumes and stop. The steps build on each other: the
// counters and the last device carry over from one to the next. Each delivery of 0.1 s is 3
// buffers.
TEST(Capture, PauseResumeAndStop) {
    ScriptedCapture capture;
    int firstCalls = 0;
    int secondCalls = 0;
    capture.processor->startRecordingLive(0, [&](const auto&) { ++firstCalls; });
    EXPECT_EQ(capture.processor->lastInputDevice(), 0u);
    const auto buffers = sineBuffers(AudioFormat{48000, 2}, 0.1, 1600);
    capture.deliverAll(buffers);

    capture.processor->pauseRecording();
    EXPECT_FALSE(capture.input.deliver(buffers[0]));
    // A paused recording still counts as capturing; only the flow of buffers has stopped.
    EXPECT_TRUE(capture.processor->isCapturing());

    // The same device restarts the paused input and keeps the callback.
    capture.processor->resumeRecordingLive(0);
    EXPECT_EQ(capture.input.state->openedStreams, 1);
    capture.deliverAll(buffers);
    // Three calls before the pause and three after the resume; the buffer refused during the pause
    // adds none.
    EXPECT_EQ(firstCalls, 2 * static_cast<int>(buffers.size()));

    // Another device replaces the input; the callback given replaces the old one.
    capture.processor->resumeRecordingLive(std::nullopt, [&](const auto&) { ++secondCalls; });
    EXPECT_EQ(capture.input.state->openedStreams, 2);
    EXPECT_EQ(capture.input.state->openedDevice, std::nullopt);
    // Resuming on the default input opens a new stream but does not overwrite the remembered
    // device, which the last resume below relies on.
    EXPECT_EQ(capture.processor->lastInputDevice(), 0u);
    capture.deliverAll(buffers);
    EXPECT_EQ(secondCalls, static_cast<int>(buffers.size()));

    // Taken before the stop to show that stopping keeps the recording; it is the next start that
    // clears it.
    const auto recorded = capture.processor->audioSamples();
    capture.processor->stopRecording();
    EXPECT_FALSE(capture.processor->isCapturing());
    EXPECT_FALSE(capture.input.deliver(buffers[0]));
    EXPECT_EQ(capture.processor->audioSamples(), recorded);

    // Resuming the last device without an input starts nothing.
    capture.processor->resumeRecordingLive(0);
    EXPECT_FALSE(capture.processor->isCapturing());
    // Device 0 equals the remembered one, so the resume looks for a paused input to restart. The
    // stop has removed it, and no third stream is opened.
    EXPECT_EQ(capture.input.state->openedStreams, 2);
}

// Samples and energy entries are cleared together at the start, before any new buffer arrives.
TEST(Capture, StartClearsWhatTheLastRecordingCollected) {
    ScriptedCapture capture;
    capture.processor->startRecordingLive();
    capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.1, 1600));
    capture.processor->stopRecording();
    capture.processor->startRecordingLive();
    EXPECT_TRUE(capture.processor->audioSamples().empty());
    EXPECT_TRUE(capture.processor->audioEnergy().empty());
}

// Each case first makes a good recording on device 0, then lets a second start fail. The failed
// start has already cleared the samples, but the callback and the remembered device must still be
// those of the good one.
TEST(Capture, FailedStartsLeaveTheCallbackAndDeviceAlone) {
    struct Case {
        std::string name;
        std::optional<AudioDeviceID> device;
        // Copied into the input's state after the good recording, so that only the second start
        // meets it.
        std::optional<std::string> startFailure;
        std::optional<ZovozazOrezi> expected;  // absent: the sound system's own error
    };
    // The three starts fail at different points: id 7 is refused when the format is asked for,
    // device 1 reports zero channels, and the last one fails only when the opened stream is
    // started.
    const std::vector<Case> cases = {
        {"unknown device", 7, std::nullopt, ZovozazOrezi::microphoneUnavailable("No audio device with id 7")},
        {"device without inputs", 1, std::nullopt, ZovozazOrezi::audioProcessingFailed("Failed to create node format")},
        {"start refused", std::nullopt, "Device busy", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScriptedCapture capture;
        int calls = 0;
        capture.processor->startRecordingLive(0, [&](const auto&) { ++calls; });
        capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.1, 1600));
        capture.processor->stopRecording();
        capture.input.state->startFailure = testCase.startFailure;

        if (testCase.expected) {
            try {
                capture.processor->startRecordingLive(testCase.device);
                ADD_FAILURE() << "no error";
            } catch (const ZovozazOrezi& error) {
                EXPECT_EQ(error, *testCase.expected);
            }
        } else {
            // The sound system's error must arrive with its own type, not turned into a
            // ZovozazOrezi like the other two.
            EXPECT_THROW(capture.processor->startRecordingLive(testCase.device), Platform::Audio::AudioError);
        }
        EXPECT_TRUE(capture.processor->audioSamples().empty());
        EXPECT_EQ(capture.processor->lastInputDevice(), 0u);
        EXPECT_FALSE(capture.processor->isCapturing());
        // The old callback is still the one a resumed input reports to.
        capture.input.state->startFailure.reset();
        const int before = calls;
        // No callback is passed here, so any rise in calls comes from the one given to the first
        // start.
        capture.processor->resumeRecordingLive(std::nullopt);
        capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.1, 1600));
        EXPECT_GT(calls, before);
    }
}

// 40 buffers of 1600 samples make 64000, which crosses 32000 twice: after buffers 20 and 40.
TEST(Capture, DebugLineAtEveryMultipleOfTheWindow) {
    LogCapture log;
    AudioProcessor processor(std::make_shared<ScriptedAudioInput>());
    for (int index = 0; index < 40; ++index) processor.processBuffer(constant(1600, 0.0f));
    std::vector<std::string> progress;
    for (const auto& line : log.lines) {
        // The capture holds every line logged while it lives, so only the progress lines are
        // picked out.
        if (line.starts_with("Current audio size: ")) progress.push_back(line);
    }
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0],
              "Current audio size: 32000 samples, most recent buffer: 1600 samples, most recent energy: "
              "(rel: 0.0, avg: 0.0, max: 0.0, min: 0.0)");
    EXPECT_TRUE(progress[1].starts_with("Current audio size: 64000 samples"));
}

// Everything is delivered and stopped before the first read. The arrays must therefore wait in the
// stream, and the end is reported only after the last of them has been handed out.
TEST(StreamingCapture, YieldsEachBufferAndEndsWhenRecordingStops) {
    ScriptedCapture capture;
    auto [stream, continuation] = capture.processor->startStreamingRecordingLive();
    const auto buffers = sineBuffers(AudioFormat{48000, 2}, 0.2, 1600);
    capture.deliverAll(buffers);
    capture.processor->stopRecording();
    std::size_t arrays = 0;
    std::size_t samples = 0;
    while (const auto next = stream.next()) {
        ++arrays;
        samples += next->size();
    }
    EXPECT_EQ(arrays, buffers.size());
    EXPECT_EQ(samples, capture.processor->audioSamples().size());
}

// The inner block exists to destroy the stream while the processor lives on; that alone must end
// the capture, without a call to stopRecording.
TEST(StreamingCapture, DroppingTheStreamStopsCapture) {
    ScriptedCapture capture;
    {
        auto [stream, continuation] = capture.processor->startStreamingRecordingLive();
        capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.1, 1600));
        EXPECT_TRUE(stream.next());
    }
    EXPECT_FALSE(capture.processor->isCapturing());
    EXPECT_FALSE(capture.input.isRunning());
}

// The start itself does not throw. The error waits in the stream, the first next() throws it, and
// after that the stream is simply at its end.
TEST(StreamingCapture, AFailedStartFinishesTheStreamWithTheError) {
    ScriptedCapture capture;
    auto [stream, continuation] = capture.processor->startStreamingRecordingLive(9);
    EXPECT_THROW(stream.next(), ZovozazOrezi);
    EXPECT_FALSE(stream.next());
}

// Both pairs stay alive, so the first stream ends because of the second start and not by being
// dropped. Its ending must not trigger the stop that dropping a stream causes.
TEST(StreamingCapture, ANewStartEndsThePreviousStreamButNotTheNewCapture) {
    ScriptedCapture capture;
    auto first = capture.processor->startStreamingRecordingLive();
    auto second = capture.processor->startStreamingRecordingLive();
    EXPECT_FALSE(first.first.next());
    capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.1, 1600));
    EXPECT_TRUE(second.first.next());
    EXPECT_TRUE(capture.processor->isCapturing());
}

// The consumer can block in next() while this thread delivers. Stopping has to come before join(),
// since only the end of the stream lets the loop finish; after join() the plain counter can be
// read without a lock.
TEST(StreamingCapture, TheConsumerMayWaitOnAnotherThread) {
    ScriptedCapture capture;
    auto [stream, continuation] = capture.processor->startStreamingRecordingLive();
    std::size_t received = 0;
    std::thread consumer([&stream, &received] {
        while (const auto next = stream.next()) received += next->size();
    });
    capture.deliverAll(sineBuffers(AudioFormat{48000, 2}, 0.5, 1600));
    capture.processor->stopRecording();
    consumer.join();
    EXPECT_EQ(received, capture.processor->audioSamples().size());
}

// The duration selects the newest values, ten per second, and the newest ten of those are then
// left out. For 25 values and 2 s that means indexes 5 to 14; for 10 s the run is cut to all 25,
// which leaves 0 to 14. Five values are too few to leave ten out, so all are examined.
TEST(EnergyHelpers, VoiceTestLooksAtTheOlderPartOfTheRecentValues) {
    std::vector<float> twentyFive(25, 0.0f);
    struct Case {
        std::string name;
        std::size_t count;
        std::size_t loudIndex;  // 0-based; count for none
        float seconds;
        bool expected;
    };
    // With 25 values and 2 s, values 6 to 15 (1-based) are examined.
    const std::vector<Case> cases = {
        {"first examined", 25, 5, 2.0f, true},   {"last examined", 25, 14, 2.0f, true},
        {"too old", 25, 4, 2.0f, false},         {"too new", 25, 15, 2.0f, false},
        {"all of five", 5, 4, 2.0f, true},       {"empty", 0, 0, 2.0f, false},
        {"no duration", 25, 24, 0.0f, false},    {"negative duration", 25, 24, -1.0f, false},
        {"long recent run", 25, 14, 10.0f, true}, {"newest ten of long run", 25, 15, 10.0f, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The background of 0.1 lies below the 0.3 threshold, so only the single 0.9 can cause a
        // detection.
        std::vector<float> energy(testCase.count, 0.1f);
        if (testCase.loudIndex < energy.size()) energy[testCase.loudIndex] = 0.9f;
        EXPECT_EQ(AudioProcessor::isVoiceDetected(energy, testCase.seconds, 0.3f), testCase.expected);
    }
}

TEST(EnergyHelpers, RelativeEnergyAgainstAReference) {
    struct Case {
        float level;
        std::optional<float> reference;
        float expected;
    };
    // 0.01 against 0.0001 is -40 dB over a floor of -80 dB, hence 0.5. Levels below the reference
    // clamp to 0 and levels above full scale to 1. A reference of 1.0 leaves a range of zero
    // width, which must still give 0.
    const std::vector<Case> cases = {
        {0.001f, std::nullopt, 0.0f}, {1.0f, std::nullopt, 1.0f}, {0.0f, std::nullopt, 0.0f},
        {0.01f, 0.0001f, 0.5f},       {0.01f, 0.1f, 0.0f},        {2.0f, 0.1f, 1.0f},
        {0.5f, 1.0f, 0.0f},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.level);
        EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(constant(100, testCase.level), testCase.reference),
                    testCase.expected, 1e-5f);
    }
    EXPECT_EQ(AudioProcessor::calculateEnergy(std::vector<float>{-0.5f, 0.25f}),
              (SampleEnergy{AudioProcessor::calculateAverageEnergy(std::vector<float>{-0.5f, 0.25f}), 0.5f, 0.25f}));
}

TEST(Devices, OnlyDevicesWithInputsAreListed) {
    ScriptedAudioInput input;
    // Listing goes through devices(), so an id that differs from its position is fine here. The
    // scripted inputFormat uses the id as an index and would refuse 5.
    input.state->devices.push_back({5, "USB headset", 1});
    EXPECT_EQ(AudioProcessor::getAudioDevices(input),
              (std::vector<AudioDevice>{{0, "Scripted microphone"}, {5, "USB headset"}}));
}

// This machine's own sound system, whatever it offers.
TEST(Devices, TheSoundSystemListsItsInputDevices) {
    const auto devices = AudioProcessor::getAudioDevices();
    // Makes sure the id used below is really unknown on this machine.
    for (const auto& device : devices) EXPECT_LT(device.id, 100000u);
    AudioProcessor processor;
    try {
        processor.startRecordingLive(100000);
        ADD_FAILURE() << "an unknown device started";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::microphoneUnavailable);
        EXPECT_EQ(error.message(), "No audio device with id 100000");
    }
    EXPECT_FALSE(processor.isCapturing());

    // Without any input device there is no default input to record from either.
    if (!devices.empty()) return;
    // Reached only when the machine has no input; with one, this start could succeed and record
    // from it.
    try {
        processor.startRecordingLive();
        ADD_FAILURE() << "recording started without an input device";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error, ZovozazOrezi::microphoneUnavailable("No default audio input device"));
    }
}

}  // namespace

namespace {

// Sizes are cut to whole pixels, so 2.9 by 3.2 becomes 2 by 3. At 4 bytes a pixel that is 24
// bytes, exactly the six floats, copied bit for bit without scaling.
TEST(WaveformImage, TakesTheSampleBytesAsPixels) {
    const std::vector<float> samples = {1.0f, -2.0f, 0.5f, 0.25f, 3.0f, 4.0f};
    const auto image = AudioProcessor::createWaveformImage(samples, 2.9, 3.2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(image->bytesPerRow(), 8u);
    ASSERT_EQ(image->pixels.size(), 24u);
    EXPECT_EQ(std::memcmp(image->pixels.data(), samples.data(), 24), 0);

    // No image results when the samples are too few (2 by 4 needs 32 bytes), when a side is cut to
    // 0, or when a size is not a number.
    EXPECT_FALSE(AudioProcessor::createWaveformImage(samples, 2, 4));
    EXPECT_FALSE(AudioProcessor::createWaveformImage(samples, 0.5, 2));
    EXPECT_FALSE(AudioProcessor::createWaveformImage(samples, std::nan(""), 2));
}

}  // namespace
