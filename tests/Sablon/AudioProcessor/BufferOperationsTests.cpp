/*
 * Checks AudioProcessor's operations on samples in memory: cutting windows, reducing channels to
 * mono, appending, copying out to an array and resampling. Inputs are small literal buffers, so
 * the expected values can be worked out by hand. Refusals come back as an empty result or false
 * together with a log message, and LogCapture lets the tests check that message; a chunk size of
 * zero throws instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/AudioProcessor/PCMBufferAppending.hpp"

using namespace Sablon;
using Platform::Audio::AudioFormat;
using Platform::Audio::PCMBuffer;
using ChannelMode = AudioInputConfig::ChannelMode;

namespace {

// Needs at least one channel, and no channel longer than the first, since the first sets the
// capacity and the copy does not check its bounds.
PCMBuffer bufferOf(const std::vector<std::vector<float>>& channels, double rate = 16000) {
    PCMBuffer buffer(AudioFormat{rate, static_cast<std::uint32_t>(channels.size())},
                     static_cast<std::uint32_t>(channels[0].size()));
    for (std::uint32_t channel = 0; channel < channels.size(); ++channel) {
        std::copy(channels[channel].begin(), channels[channel].end(), buffer.channel(channel).begin());
    }
    // Marks the copied frames as valid, which is the part validSamples gives back.
    buffer.setFrameLength(buffer.frameCapacity());
    return buffer;
}

std::vector<float> samplesOf(const PCMBuffer& buffer) {
    const auto samples = buffer.validSamples(0);
    return {samples.begin(), samples.end()};
}

TEST(PadOrTrim, CutsAndPadsWindows) {
    std::vector<float> samples(600000);
    // Values run from 1 to 1000 and are never zero, so padding cannot be mistaken for copied
    // samples.
    for (std::size_t index = 0; index < samples.size(); ++index) samples[index] = static_cast<float>(index % 1000) + 1;
    struct Case {
        std::size_t count;
        std::int64_t startAt;
        std::int64_t toLength;
        std::int64_t copied;  // -1: no window
    };
    // The start must lie inside the input, so 1000 of 1000 is refused, and so is 0 of an empty
    // input. From 500000 of 600000, 100000 samples are copied and 380000 zeros follow; from 599999
    // with length 3, one sample and two zeros.
    const std::vector<Case> cases = {
        {1000, 0, 480000, 1000},
        {1000, 1000, 480000, -1},
        {1000, -1, 480000, -1},
        {0, 0, 480000, -1},
        {600000, 500000, 480000, 100000},
        {600000, 10, 480000, 480000},
        {600000, 599999, 3, 1},
    };
    LogCapture log;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.startAt);
        // Cleared for each case, so a message from an earlier case cannot satisfy this one.
        log.lines.clear();
        const std::span<const float> input(samples.data(), testCase.count);
        const auto window = AudioProcessor::padOrTrimAudio(input, testCase.startAt, testCase.toLength);
        if (testCase.copied < 0) {
            EXPECT_FALSE(window);
            EXPECT_TRUE(log.contains("startIndex is outside the buffer size"));
            continue;
        }
        ASSERT_TRUE(window);
        EXPECT_EQ(window->shape(), (Platform::ML::MultiArray::Shape{testCase.toLength}));
        const auto values = window->values<float>();
        EXPECT_TRUE(std::equal(values.begin(), values.begin() + testCase.copied, input.begin() + testCase.startAt));
        EXPECT_TRUE(std::all_of(values.begin() + testCase.copied, values.end(), [](float value) { return value == 0; }));
    }
    const std::unique_ptr<AudioProcessing> processor = std::make_unique<AudioProcessor>();
    // Called through the interface with only a start, the window gets the default length of
    // 480000, or 30 s at 16 kHz.
    EXPECT_EQ(processor->padOrTrim(samples, 0)->count(), 480000);
}

TEST(ConvertToMono, ChannelModes) {
    const auto stereo = bufferOf({{0.5f, -0.25f, 0.1f}, {0.1f, 0.2f, -0.4f}});
    struct Case {
        std::string name;
        ChannelMode mode;
        std::vector<float> expected;
        bool logsDefault;
    };
    // Sum of both: [0.6, -0.05, -0.3], peak 0.6 rescaled to the loudest channel's 0.5.
    const float scale = 0.5f / 0.6f;
    // A specific channel that does not exist falls back to the first silently, while a list with
    // no valid index also logs it. An empty list means all channels, and index 4 is skipped.
    // Listing channel 0 twice counts it twice: 2 * 0.5 + 0.1 = 1.1 is the peak, scaled by 0.5 /
    // 1.1 = 1 / 2.2, so 2 * -0.25 + 0.2 = -0.3 becomes -0.3 / 2.2.
    const std::vector<Case> cases = {
        {"second channel", ChannelMode::specificChannel(1), {0.1f, 0.2f, -0.4f}, false},
        {"missing channel", ChannelMode::specificChannel(5), {0.5f, -0.25f, 0.1f}, false},
        {"negative channel", ChannelMode::specificChannel(-1), {0.5f, -0.25f, 0.1f}, false},
        {"no valid index", ChannelMode::sumChannels(std::vector<std::int64_t>{7, 9}), {0.5f, -0.25f, 0.1f}, true},
        {"all", ChannelMode::sumChannels(), {0.6f * scale, -0.05f * scale, -0.3f * scale}, false},
        {"empty list", ChannelMode::sumChannels(std::vector<std::int64_t>{}), {0.6f * scale, -0.05f * scale, -0.3f * scale}, false},
        {"one listed", ChannelMode::sumChannels(std::vector<std::int64_t>{1, 4}), {0.1f, 0.2f, -0.4f}, false},
        {"twice", ChannelMode::sumChannels(std::vector<std::int64_t>{0, 0, 1}), {0.5f, -0.3f / 2.2f, -0.2f / 2.2f}, false},
    };
    LogCapture log;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        log.lines.clear();
        const auto mono = AudioProcessor::convertToMono(stereo, testCase.mode);
        ASSERT_TRUE(mono);
        EXPECT_EQ(mono->format(), (AudioFormat{16000, 1}));
        const auto samples = samplesOf(*mono);
        ASSERT_EQ(samples.size(), testCase.expected.size());
        for (std::size_t index = 0; index < samples.size(); ++index) {
            EXPECT_NEAR(samples[index], testCase.expected[index], 1e-6) << index;
        }
        // Compared with the flag in both directions, so a message logged without need fails as
        // well.
        EXPECT_EQ(log.contains("No valid channel indices provided, defaulting to first channel"), testCase.logsDefault);
    }
}

TEST(ConvertToMono, SumKeepsTheLoudestPeakAndMonoPassesThrough) {
    const std::vector<float> channel = {0.5f, -0.3f, 0.25f};
    const auto same = AudioProcessor::convertToMono(bufferOf({channel, channel}), ChannelMode::sumChannels());
    // The sum peaks at 1.0 and is scaled by 0.5. Doubling and halving are exact in floating point,
    // so the samples can be compared for equality.
    EXPECT_EQ(samplesOf(*same), channel);

    // Silence has a peak of zero, and dividing by it would turn the samples into NaN; they must
    // stay zero.
    const auto silent = AudioProcessor::convertToMono(bufferOf({{0, 0}, {0, 0}}), ChannelMode::sumChannels());
    EXPECT_EQ(samplesOf(*silent), (std::vector<float>{0, 0}));

    const auto mono = bufferOf({channel});
    // Mono input comes through unchanged even when the mode asks for a channel it does not have.
    EXPECT_EQ(samplesOf(*AudioProcessor::convertToMono(mono, ChannelMode::specificChannel(3))), channel);
}

TEST(AppendContents, CopiesFirstChannelWithinLimits) {
    LogCapture log;
    // Room for five frames with one already valid, so appends start at index 1 and four more fit.
    PCMBuffer destination(AudioFormat{16000, 1}, 5);
    destination.setFrameLength(1);
    destination.channel(0)[0] = 9;
    const auto source = bufferOf({{1, 2, 3, 4}});

    // The sample rates differ, 44100 against 16000, and append does not convert.
    EXPECT_FALSE(appendContents(destination, bufferOf({{1, 2}}, 44100), 0, 2));
    EXPECT_TRUE(log.contains("Format mismatch"));
    // Frames 3 and 4 are asked for, but the source ends at index 3; a range partly outside is
    // refused whole, not shortened.
    EXPECT_FALSE(appendContents(destination, source, 3, 2));
    EXPECT_FALSE(appendContents(destination, source, -1, 1));
    EXPECT_TRUE(log.contains("Insufficient audio in buffer"));
    // Refused appends must leave the destination's length as it was.
    EXPECT_EQ(destination.frameLength(), 1u);

    EXPECT_TRUE(appendContents(destination, source, 1, 2));
    EXPECT_EQ(samplesOf(destination), (std::vector<float>{9, 2, 3}));
    // Four frames are asked for and two fit, so only 1 and 2 are copied. A full destination
    // shortens the append, which still counts as success.
    EXPECT_TRUE(appendContents(destination, source, 0, 4));
    EXPECT_TRUE(log.contains("Insufficient space in buffer, reducing frame count to fit"));
    EXPECT_EQ(samplesOf(destination), (std::vector<float>{9, 2, 3, 1, 2}));
}

TEST(ConvertBufferToArray, CopiesInChunksAndConsumesTheBuffer) {
    std::vector<float> samples(2500);
    for (std::size_t index = 0; index < samples.size(); ++index) samples[index] = static_cast<float>(index) + 1;
    // Chunks of one sample, chunks that leave a remainder (2500 is 1024 + 1024 + 452) and one
    // chunk larger than the buffer must all give the same array.
    for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{1024}, std::size_t{5000}}) {
        // Built anew in each round because the conversion clears the samples it has copied.
        auto buffer = bufferOf({samples});
        EXPECT_EQ(AudioProcessor::convertBufferToArray(buffer, chunkSize), samples);
        const auto consumed = buffer.validSamples(0);
        EXPECT_TRUE(std::all_of(consumed.begin(), consumed.end(), [](float value) { return value == 0; }));
    }
    auto buffer = bufferOf({samples});
    // With a chunk size of zero the copy could never advance, so it is refused with an exception.
    EXPECT_THROW(AudioProcessor::convertBufferToArray(buffer, 0), std::invalid_argument);
}

TEST(ResampleBuffer, SizesTheOutputForTheNewRate) {
    LogCapture log;
    std::vector<float> samples(1000, 0.25f);
    const auto buffer = bufferOf({samples}, 44100);
    const auto resampled = AudioProcessor::resampleAudio(buffer, 16000, 1);
    ASSERT_TRUE(resampled);
    // 1000 * 16000 / 44100 is about 362.81, rounded up to 363 so that the last partial frame has
    // room.
    EXPECT_EQ(resampled->frameCapacity(), 363u);
    // The resampler may deliver a frame less than the capacity.
    EXPECT_NEAR(resampled->frameLength(), 363u, 1u);
    EXPECT_TRUE(log.contains("Rounding buffer frame capacity from 362.81179138321994 to 363 to better fit new sample rate"));
    // Away from the edges the level stays.
    EXPECT_NEAR(resampled->channel(0)[180], 0.25f, 1e-3);

    EXPECT_FALSE(AudioProcessor::resampleAudio(buffer, 0, 1));
    EXPECT_TRUE(log.contains("Failed to create output audio format"));
    // A rate of zero already fails as a format, while 16000.5 gets past that and fails at the
    // converter; the two messages tell these steps apart.
    EXPECT_FALSE(AudioProcessor::resampleAudio(buffer, 16000.5, 1));
    EXPECT_TRUE(log.contains("Failed to create audio converter"));
}

}  // namespace
