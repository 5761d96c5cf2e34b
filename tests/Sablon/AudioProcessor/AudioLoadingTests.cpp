/*
 * Writes short audio files, loads them through AudioProcessor and compares the resulting 16 kHz
 * mono samples with the tones that went in. Input already in that format must come back exactly;
 * input that is resampled or decoded from a lossy codec is compared with the ideal sine within a
 * tolerance. Time ranges, channel choice, log lines, failures and loading several files at once
 * are covered too. TestAudioFiles supplies the folder and files for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "LogCapture.hpp"
#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"

using namespace Sablon;
using FendralCore::ZovozazOrezi;
using Platform::Audio::AudioFormat;
using ChannelMode = AudioInputConfig::ChannelMode;

namespace {

const std::string tone440 = "0.5*sin(2*PI*440*t)";

// Copies the valid samples only, not the whole capacity, so a wrong frame length shows in the
// comparison.
std::vector<float> samplesOf(const Platform::Audio::PCMBuffer& buffer) {
    const auto samples = buffer.validSamples(0);
    return {samples.begin(), samples.end()};
}

std::vector<float> sine(double amplitude, double frequency, int rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * index / rate));
    }
    return samples;
}

// Hands the error back so that the caller can check its case and message. Another exception type
// is not caught here and fails the test by itself. ADD_FAILURE does not leave the function, which
// is why a placeholder error is still returned.
ZovozazOrezi loadFailure(const std::filesystem::path& path) {
    try {
        AudioProcessor::loadAudioAsFloatArray(path);
    } catch (const ZovozazOrezi& error) {
        return error;
    }
    ADD_FAILURE() << path << " loaded";
    return ZovozazOrezi::loadAudioFailed("");
}

TEST(AudioLoading, SixteenKilohertzMonoIsReadAsItIs) {
    const TestAudioFiles files;
    const auto samples = sine(0.5, 440, 16000, 16000);
    const auto path = files.writeWave("mono.wav", {samples}, 16000);
    LogCapture log;
    const auto buffer = AudioProcessor::loadAudio(path);
    EXPECT_EQ(buffer.format(), (AudioFormat{16000, 1}));
    // Exact equality is intended: at 16 kHz mono nothing may be resampled or rescaled.
    EXPECT_EQ(samplesOf(buffer), samples);
    EXPECT_TRUE(log.contains("Audio source details - Sample Rate: 16000.0 Hz, Channel Count: 1, Frame Length: 16000, "
                             "Duration: 1.0s"));
    // Matches the start of each line, so any message about resampling counts, whatever its times.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return line.starts_with("Resampling"); }),
              0);

    // Times become frames at 16 kHz: 0.25 s is frame 4000 and 0.5 s is frame 8000, which is itself
    // left out.
    const auto middle = AudioProcessor::loadAudio(path, ChannelMode::sumChannels(), 0.25, 0.5);
    EXPECT_EQ(samplesOf(middle), std::vector<float>(samples.begin() + 4000, samples.begin() + 8000));
}

TEST(AudioLoading, StereoAtAnotherRateIsResampledToMono) {
    const TestAudioFiles files;
    const auto tone = sine(0.5, 440, 44100, 88200);
    // The same tone in both channels would sum to amplitude 1.0; the mono reduction scales the
    // peak back to the loudest channel's, so 0.5 is expected below.
    const auto path = files.writeWave("stereo.wav", {tone, tone}, 44100);
    LogCapture log;
    const auto buffer = AudioProcessor::loadAudio(path);
    EXPECT_EQ(buffer.format(), (AudioFormat{16000, 1}));
    EXPECT_EQ(buffer.frameCapacity(), 32000u);
    // 88200 frames at 44100 Hz last 2 s, which is 32000 frames at 16 kHz, and the buffer must be
    // filled to its capacity.
    EXPECT_EQ(buffer.frameLength(), 32000u);
    EXPECT_LT(maximumSineError(samplesOf(buffer), 0.5, 440, 16000, 64), 2e-3);
    for (const auto* line : {"Resampling 2.00 seconds of audio", "Resampling 0.00s - 2.00s",
                             "Audio source details - Sample Rate: 44100.0 Hz, Channel Count: 2, Frame Length: 88200, "
                             "Duration: 2.0s",
                             "Audio buffer details - Sample Rate: 16000.0 Hz, Channel Count: 1, Frame Length: 32000, "
                             "Duration: 2.0s"}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }

    // Small read chunks give the same signal: the chunks join without seams.
    const auto chunked = AudioProcessor::loadAudio(path, ChannelMode::sumChannels(), 0.0, std::nullopt, 10000);
    ASSERT_EQ(chunked.frameLength(), 32000u);
    EXPECT_LT(maximumSineError(samplesOf(chunked), 0.5, 440, 16000, 64), 2e-3);
    // Reads of 10000 frames split 88200 into eight full ones and a last one of 8200, which starts
    // at 80000 / 44100 = 1.81 s.
    EXPECT_TRUE(log.contains("Resampling 1.81s - 2.00s"));
}

TEST(AudioLoading, CommonFormatsRatesAndChannelCounts) {
    const TestAudioFiles files;
    struct Case {
        std::string name;
        int rate;
        std::vector<std::string> channels;
        std::vector<std::string> arguments;
        double tolerance;
    };
    // Lossless files must match as closely as the resampler allows, at 2e-3; the lossy codecs get
    // 0.03. Arguments are passed on to the encoder.
    const std::vector<Case> cases = {
        {"mono22k.flac", 22050, {tone440}, {}, 2e-3},
        {"stereo48k.mp3", 48000, {tone440, tone440}, {"-b:a", "192k"}, 0.03},
        {"stereo48k.ogg", 48000, {tone440, tone440}, {"-c:a", "libopus", "-b:a", "128k"}, 0.03},
        {"six8k.wav", 8000, {tone440, tone440, tone440, tone440, tone440, tone440}, {"-c:a", "pcm_s16le"}, 2e-3},
        {"mono44k.m4a", 44100, {tone440}, {"-c:a", "aac", "-b:a", "128k"}, 0.03},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto path = files.make(testCase.name, testCase.channels, testCase.rate, 2.0, testCase.arguments);
        const auto samples = AudioProcessor::loadAudioAsFloatArray(path);
        // Lossy formats may add or drop some frames, so the length may be off by 400 samples, or
        // 25 ms at 16 kHz.
        EXPECT_NEAR(static_cast<double>(samples.size()), 32000, 400);
        // Lossy codecs blur the first and last frames; compare the middle.
        EXPECT_LT(maximumSineError(samples, 0.5, 440, 16000, 2000), testCase.tolerance);
    }
}

TEST(AudioLoading, ChannelModeChoosesTheSource) {
    const TestAudioFiles files;
    const auto left = sine(0.5, 440, 44100, 44100);
    // A different pitch and level in each channel makes a wrong or mixed source fail the sine
    // comparison.
    const auto right = sine(0.25, 1000, 44100, 44100);
    const auto path = files.writeWave("two.wav", {left, right}, 44100);
    // Channel indices start at zero, so 1 is the right channel.
    const auto second = AudioProcessor::loadAudioAsFloatArray(path, ChannelMode::specificChannel(1));
    EXPECT_LT(maximumSineError(second, 0.25, 1000, 16000, 64), 2e-3);
    // Summing a list of one channel must give that channel alone, at its own level.
    const auto first = AudioProcessor::loadAudioAsFloatArray(path, ChannelMode::sumChannels(std::vector<std::int64_t>{0}));
    EXPECT_LT(maximumSineError(first, 0.5, 440, 16000, 64), 2e-3);
}

TEST(AudioLoading, FloatArrayTimeRanges) {
    const TestAudioFiles files;
    const auto samples = sine(0.5, 440, 16000, 48000);
    const auto path = files.writeWave("three.wav", {samples}, 16000);
    struct Case {
        std::optional<double> start;
        std::optional<double> end;
        std::size_t first;
        std::size_t count;
    };
    // Expected positions are seconds times 16000. An end past the file is cut to it, so 1.0 to
    // 10.0 gives 48000 - 16000 = 32000 samples. A start at the file's end, 3.0, and the reversed
    // range 10.0 to 5.0 both give an empty array.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, 0, 48000},
        {1.0, std::nullopt, 16000, 32000},
        {0.5, 2.0, 8000, 24000},
        {1.0, 10.0, 16000, 32000},
        {10.0, 5.0, 0, 0},
        {3.0, std::nullopt, 0, 0},
    };
    for (const auto& testCase : cases) {
        const auto loaded = AudioProcessor::loadAudioAsFloatArray(path, ChannelMode::sumChannels(), testCase.start,
                                                                  testCase.end);
        EXPECT_EQ(loaded, std::vector<float>(samples.begin() + testCase.first,
                                             samples.begin() + testCase.first + testCase.count));
    }
    // Unlike the float array loader with 10.0 to 5.0 above, loadAudio throws on a reversed range,
    // and on a negative start.
    EXPECT_THROW(AudioProcessor::loadAudio(path, ChannelMode::sumChannels(), 2.0, 1.0), ZovozazOrezi);
    EXPECT_THROW(AudioProcessor::loadAudio(path, ChannelMode::sumChannels(), -1.0), ZovozazOrezi);
}

TEST(AudioLoading, BadFiles) {
    const TestAudioFiles files;
    const auto missing = files.folder() / "missing.wav";
    const auto error = loadFailure(missing);
    EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::loadAudioFailed);
    // The message carries the full path, so a caller can tell which file was missing.
    EXPECT_EQ(error.message(), "Resource path does not exist " + missing.string());
    EXPECT_THROW(AudioProcessor::loadAudio(missing), ZovozazOrezi);

    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the load begins.
    std::ofstream(files.folder() / "notes.mp3") << "not audio";
    EXPECT_THROW(AudioProcessor::loadAudioAsFloatArray(files.folder() / "notes.mp3"), Platform::Audio::AudioError);
    // A folder exists, so it passes the check for a missing path and fails as audio, with
    // AudioError rather than ZovozazOrezi.
    EXPECT_THROW(AudioProcessor::loadAudio(files.folder()), Platform::Audio::AudioError);
}

TEST(AudioLoading, SeveralFilesAtOnceKeepTheirOrder) {
    const TestAudioFiles files;
    std::vector<std::filesystem::path> paths;
    for (int index = 0; index < 3; ++index) {
        // File n lasts n + 1 seconds at level 0.1 * (n + 1), so length and first sample both tell
        // which file a result came from.
        paths.push_back(files.writeWave("file" + std::to_string(index) + ".wav",
                                        {std::vector<float>(16000 * (index + 1), 0.1f * (index + 1))}, 16000));
    }
    // Inserted at position 1, the missing file moves the second and third files to positions 2 and
    // 3.
    paths.insert(paths.begin() + 1, files.folder() / "missing.wav");
    const auto results = AudioProcessor::loadAudio(paths);
    ASSERT_EQ(results.size(), 4u);
    // A failed file leaves its exception in its own slot and does not stop the others from
    // loading.
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(results[1]));
    EXPECT_THROW(std::rethrow_exception(std::get<std::exception_ptr>(results[1])), ZovozazOrezi);
    // Pairs each result's position with the seconds its file lasts, which also gives its level.
    for (const auto& [result, seconds] : {std::pair{0, 1}, std::pair{2, 2}, std::pair{3, 3}}) {
        const auto& samples = std::get<std::vector<float>>(results[result]);
        EXPECT_EQ(samples.size(), 16000u * seconds);
        EXPECT_FLOAT_EQ(samples.front(), 0.1f * seconds);
    }
    EXPECT_EQ(AudioProcessor::loadAudioAsync(paths[0]).get().frameLength(), 16000u);
}

}  // namespace
