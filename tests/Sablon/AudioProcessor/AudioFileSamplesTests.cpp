#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/Audio/TestAudioFiles.hpp"
#include "Platform/Audio/AudioConverter.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Sablon/AudioProcessor/AudioFileSamples.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"

using namespace Sablon;
using ChannelMode = AudioInputConfig::ChannelMode;

namespace {

// Noise over a tone, different in each channel, so that the mono reduction's scaling shows.
std::vector<std::vector<float>> channels(std::size_t count, int rate, std::size_t frames) {
    std::mt19937 generator(11);
    std::vector<std::vector<float>> planes(count, std::vector<float>(frames));
    for (std::size_t channel = 0; channel < count; ++channel) {
        std::normal_distribution<float> noise(0.0f, 0.05f * static_cast<float>(channel + 1));
        for (std::size_t index = 0; index < planes[channel].size(); ++index) {
            const double time = static_cast<double>(index) / rate;
            planes[channel][index] = static_cast<float>(0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * channel) * time)) +
                                     noise(generator);
        }
    }
    return planes;
}

bool sameBits(std::span<const float> actual, std::span<const float> expected) {
    // An empty span may have no data to compare.
    return actual.size() == expected.size() &&
           (actual.empty() || std::memcmp(actual.data(), expected.data(), actual.size_bytes()) == 0);
}

// Reads the whole source in windows of `count` samples, one every `step`, releasing each window's
// start as the transcription does; checks every window against the array and that the samples held
// stay within a window and one read from the file.
void expectWindowsOfArray(AudioFileSamples& source, const std::vector<float>& array, std::int64_t count,
                          std::int64_t step, std::int64_t readSamples) {
    ASSERT_EQ(source.size(), std::ssize(array));
    for (std::int64_t start = 0; start < source.size(); start += step) {
        source.release(start);
        const auto window = source.samples(start, count);
        const auto expected = std::span<const float>(array).subspan(
            static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(count, source.size() - start)));
        ASSERT_TRUE(sameBits(window, expected)) << "window at " << start;
        ASSERT_LE(source.heldSamples(), count + readSamples) << "window at " << start;
    }
}

struct FileCase {
    std::string name;
    std::filesystem::path path;
    ChannelMode mode;
    // Samples at 16 kHz one read from the file gives.
    std::int64_t readSamples;
};

std::int64_t convertedRead(int rate) {
    return static_cast<std::int64_t>(std::ceil(double{Constants::defaultAudioReadFrameSize} * 16000 / rate)) + 64;
}

}  // namespace

// The plainest conversion of a file shorter than one loading span: each read of the loading size
// reduced to mono whole and converted in one call, the resampler drained into the last read's room.
std::vector<float> convertedReadByRead(const std::filesystem::path& path, const ChannelMode& mode) {
    Platform::Audio::AudioFile file(path);
    const double rate = file.fileFormat().sampleRate;
    Platform::Audio::AudioConverter converter({rate, 1}, {16000, 1});
    Platform::Audio::PCMBuffer input(file.processingFormat(), Constants::defaultAudioReadFrameSize);
    std::vector<float> converted;
    for (std::int64_t position = 0; position < file.length(); position += input.frameLength()) {
        file.read(input, Constants::defaultAudioReadFrameSize);
        const auto mono = AudioProcessor::convertToMono(input, mode);
        Platform::Audio::PCMBuffer chunk({16000, 1}, converter.outputCapacity(mono->frameLength()));
        converter.convert(*mono, chunk, position + input.frameLength() >= file.length());
        converted.insert(converted.end(), chunk.validSamples(0).begin(), chunk.validSamples(0).end());
    }
    converted.resize(std::min(converted.size(), static_cast<std::size_t>(static_cast<double>(file.length()) / rate * 16000)));
    return converted;
}

TEST(AudioFileSamples, WindowsAreTheLoadedArraysBits) {
    const TestAudioFiles files;
    // Longer than one loading span (600 s) where that is cheap to write: the spans convert as streams
    // of their own, which the windows must follow.
    const std::vector<FileCase> cases = {
        {"mono 16 kHz", files.writeWave("mono16k.wav", channels(1, 16000, 610 * 16000), 16000), ChannelMode::sumChannels(),
         AudioFileSamples::directReadFrames},
        {"stereo 8 kHz", files.writeWave("stereo8k.wav", channels(2, 8000, 605 * 8000), 8000), ChannelMode::sumChannels(),
         convertedRead(8000)},
        {"stereo 44.1 kHz", files.writeWave("stereo44k.wav", channels(2, 44100, 65 * 44100), 44100), ChannelMode::sumChannels(),
         convertedRead(44100)},
        {"stereo 44.1 kHz, second channel", files.writeWave("right44k.wav", channels(2, 44100, 35 * 44100), 44100),
         ChannelMode::specificChannel(1), convertedRead(44100)},
        {"stereo 48 kHz Ogg Opus",
         files.make("stereo48k.ogg", {"0.5*sin(2*PI*440*t)", "0.3*sin(2*PI*660*t)"}, 48000, 40,
                    {"-c:a", "libopus", "-b:a", "96k"}),
         ChannelMode::sumChannels(), convertedRead(48000)},
    };
    struct Reading {
        std::int64_t count;
        std::int64_t step;
    };
    // Whole windows; windows that overlap as seeks short of a window do; small reads.
    const Reading readings[] = {{480000, 480000}, {480000, 123457}, {4096, 4096}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto array = AudioProcessor::loadAudioAsFloatArray(testCase.path, testCase.mode);
        for (const auto& reading : readings) {
            SCOPED_TRACE(reading.count);
            AudioFileSamples source(testCase.path, testCase.mode);
            expectWindowsOfArray(source, array, reading.count, reading.step, testCase.readSamples);
        }
        AudioFileSamples whole(testCase.path, testCase.mode);
        EXPECT_TRUE(sameBits(whole.samples(0, whole.size()), array));
    }
}

// Loading decodes and converts a read a piece at a time, so that it holds less; the result must be
// that of whole reads.
TEST(AudioFileSamples, LoadingConvertsAsWholeReadsWould) {
    const TestAudioFiles files;
    const struct {
        std::string name;
        std::filesystem::path path;
        ChannelMode mode;
    } cases[] = {
        {"44.1 kHz stereo summed", files.writeWave("stereo44k.wav", channels(2, 44100, 65 * 44100 + 17), 44100),
         ChannelMode::sumChannels()},
        {"three channels at 22.05 kHz, two summed", files.writeWave("three22k.wav", channels(3, 22050, 70 * 22050), 22050),
         ChannelMode::sumChannels(std::vector<std::int64_t>{2, 0})},
        {"48 kHz stereo, one channel", files.writeWave("right48k.wav", channels(2, 48000, 40 * 48000 + 3), 48000),
         ChannelMode::specificChannel(1)},
        {"16 kHz stereo", files.writeWave("stereo16k.wav", channels(2, 16000, 100 * 16000), 16000),
         ChannelMode::sumChannels()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_TRUE(sameBits(AudioProcessor::loadAudioAsFloatArray(testCase.path, testCase.mode),
                             convertedReadByRead(testCase.path, testCase.mode)));
    }
}

TEST(AudioFileSamples, LengthKnownUpFrontIsTheLoadedArrays) {
    const TestAudioFiles files;
    // Lengths where a rounding would show, and short ones of which the resampler gives less than
    // their length at 16 kHz, or nothing.
    for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000}) {
        for (const std::size_t frames : {1, 2, 3, 7, 20, 50, 100, 1000, 44101, 1323001}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames");
            const auto path = files.writeWave("short.wav", channels(2, rate, frames), rate);
            const auto array = AudioProcessor::loadAudioAsFloatArray(path);
            AudioFileSamples source(path, ChannelMode::sumChannels());
            ASSERT_EQ(source.size(), std::ssize(array));
            EXPECT_TRUE(sameBits(source.samples(0, source.size()), array));
        }
    }
}

TEST(AudioFileSamples, ReleasedSamplesCannotBeReadAgain) {
    const TestAudioFiles files;
    const auto path = files.writeWave("mono.wav", channels(1, 16000, 10 * 16000), 16000);
    const auto array = AudioProcessor::loadAudioAsFloatArray(path);
    AudioFileSamples source(path, ChannelMode::sumChannels());
    source.release(50000);
    EXPECT_THROW(source.samples(49999, 10), std::out_of_range);
    EXPECT_THROW(source.samples(source.size() + 1, 10), std::out_of_range);
    // Releasing past what was read keeps nothing before that point either.
    source.release(100000);
    EXPECT_TRUE(sameBits(source.samples(100000, 10), std::span<const float>(array).subspan(100000, 10)));
    EXPECT_LE(source.heldSamples(), std::int64_t{AudioFileSamples::directReadFrames});
    // Reads are cut at the end.
    EXPECT_EQ(source.samples(source.size() - 5, 100).size(), 5u);
    EXPECT_TRUE(source.samples(source.size(), 100).empty());
}

TEST(AudioFileSamples, UnreadableFilesFailAsLoadingDoes) {
    const TestAudioFiles files;
    try {
        AudioFileSamples(files.folder() / "missing.wav", ChannelMode::sumChannels());
        ADD_FAILURE() << "a missing file opened";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::loadAudioFailed);
    }
    const auto broken = files.folder() / "broken.wav";
    std::ofstream(broken) << "not audio";
    EXPECT_THROW(AudioFileSamples(broken, ChannelMode::sumChannels()), std::exception);
}
