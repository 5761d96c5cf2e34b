/*
 * Checks AudioConverter on synthetic sine waves whose resampled result can be computed, so output
 * is compared with the formula rather than with stored data. A test fills a PCMBuffer, sizes the
 * output with outputCapacity, converts, and measures the result with maximumSineError. The flag
 * passed last to convert marks the end of the stream; until then one converter carries its state
 * from buffer to buffer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "TestAudioFiles.hpp"

using namespace Platform::Audio;

namespace {

// Half-amplitude mono tone. firstFrame shifts the phase, so a buffer starting at frame 44100
// continues exactly where the one before it stopped.
PCMBuffer sine(double rate, std::uint32_t frames, double frequency, std::uint32_t firstFrame = 0) {
    PCMBuffer buffer(AudioFormat{rate, 1}, frames);
    for (std::uint32_t index = 0; index < frames; ++index) {
        buffer.channel(0)[index] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * (firstFrame + index) / rate));
    }
    buffer.setFrameLength(frames);
    return buffer;
}

std::vector<float> samplesOf(const PCMBuffer& buffer) {
    const auto samples = buffer.validSamples(0);
    return {samples.begin(), samples.end()};
}

TEST(AudioConverter, ResamplesToTheExpectedSignalAndLength) {
    struct Case {
        double inputRate;
        std::uint32_t inputFrames;
    };
    // Each case lasts two seconds (88200 / 44100 = 2), so all of them should give about 2 * 16000
    // = 32000 frames.
    for (const Case testCase : {Case{44100, 88200}, Case{48000, 96000}, Case{8000, 16000}, Case{22050, 44100}}) {
        SCOPED_TRACE(testCase.inputRate);
        AudioConverter converter(AudioFormat{testCase.inputRate, 1}, AudioFormat{16000, 1});
        const auto input = sine(testCase.inputRate, testCase.inputFrames, 440);
        PCMBuffer output(converter.outputFormat(), converter.outputCapacity(input.frameLength()));
        converter.convert(input, output, true);
        EXPECT_NEAR(output.frameLength(), 32000, 2);
        EXPECT_LT(maximumSineError(samplesOf(output), 0.5, 440, 16000, 64), 2e-3);
    }
}

TEST(AudioConverter, BuffersOfOneStreamJoinWithoutSeams) {
    AudioConverter converter(AudioFormat{44100, 1}, AudioFormat{16000, 1});
    std::vector<float> joined;
    // Two passes, first = 0 and 44100; only the second has first + 44100 == 88200 and ends the
    // stream. A filter restarted between them would break the sine in the middle of joined.
    for (std::uint32_t first = 0; first < 88200; first += 44100) {
        const auto input = sine(44100, 44100, 440, first);
        PCMBuffer output(converter.outputFormat(), converter.outputCapacity(input.frameLength()));
        converter.convert(input, output, first + 44100 == 88200);
        const auto samples = samplesOf(output);
        joined.insert(joined.end(), samples.begin(), samples.end());
    }
    EXPECT_NEAR(joined.size(), 32000, 2);
    EXPECT_LT(maximumSineError(joined, 0.5, 440, 16000, 64), 2e-3);
}

TEST(AudioConverter, MixesChannelCounts) {
    AudioConverter converter(AudioFormat{16000, 2}, AudioFormat{16000, 1});
    PCMBuffer stereo(AudioFormat{16000, 2}, 100);
    for (std::uint32_t index = 0; index < 100; ++index) {
        stereo.channel(0)[index] = 0.5f;
        stereo.channel(1)[index] = 0.5f;
    }
    stereo.setFrameLength(100);
    PCMBuffer mono(converter.outputFormat(), converter.outputCapacity(100));
    converter.convert(stereo, mono, true);
    ASSERT_EQ(mono.frameLength(), 100u);
    // The bound is loose because the mixing gain is not fixed here: averaging gives 0.5 and adding
    // gives 1.0.
    EXPECT_GT(mono.channel(0)[50], 0.3f);
}

TEST(AudioConverter, RejectsUnusableFormatsAndMismatchedBuffers) {
    EXPECT_THROW(AudioConverter(AudioFormat{0, 1}, AudioFormat{16000, 1}), AudioError);
    EXPECT_THROW(AudioConverter(AudioFormat{44100, 0}, AudioFormat{16000, 1}), AudioError);
    // Rates have to be whole numbers of hertz.
    EXPECT_THROW(AudioConverter(AudioFormat{44100.5, 1}, AudioFormat{16000, 1}), AudioError);
    AudioConverter converter(AudioFormat{44100, 1}, AudioFormat{16000, 1});
    // The output buffer matches the converter, so the input's rate is the only reason to throw.
    PCMBuffer wrongRate(AudioFormat{48000, 1}, 10);
    PCMBuffer output(AudioFormat{16000, 1}, 10);
    EXPECT_THROW(converter.convert(wrongRate, output, true), AudioError);
}

}  // namespace
