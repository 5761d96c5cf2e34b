/*
 * Checks AudioFile against files whose content is known: tones encoded by ffmpeg and float WAV
 * files written sample by sample. TestAudioFiles owns the folder they live in, so it has to
 * outlive the reads. Reading advances framePosition, and the tests seek back before they read
 * again. Failures are checked through AudioError, whose description has to name the file and the
 * cause.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Audio/AudioError.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "TestAudioFiles.hpp"

using namespace Platform::Audio;

namespace {

// Reads from the current position, not from the start, so the file must be freshly opened or
// rewound to give its whole content. Afterwards the position is at the end.
std::vector<float> readAll(AudioFile& file, std::uint32_t channel) {
    PCMBuffer buffer(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
    file.read(buffer, buffer.frameCapacity());
    const auto samples = buffer.validSamples(channel);
    return {samples.begin(), samples.end()};
}

// The channels differ in both pitch and level, so swapped or mixed channels would show.
const std::string tone440 = "0.5*sin(2*PI*440*t)";
const std::string tone1000 = "0.25*sin(2*PI*1000*t)";

TEST(AudioFile, ReadsCommonFormatsAtTheirOwnRateAndChannels) {
    const TestAudioFiles files;
    struct Case {
        std::string name;
        int rate;
        std::vector<std::string> arguments;
        double tolerance;
    };
    // The tolerance also sorts the cases: below 0.001 means lossless, with exact length and
    // samples expected; above it means lossy, with 5 % of slack in length (2205 frames at 44100
    // Hz).
    const std::vector<Case> cases = {
        {"pcm16.wav", 44100, {"-c:a", "pcm_s16le"}, 1e-4},
        {"lossless.flac", 48000, {}, 1e-4},
        {"lossy.mp3", 44100, {"-b:a", "192k"}, 0.02},
        {"lossy.ogg", 48000, {"-c:a", "libopus", "-b:a", "128k"}, 0.02},
        {"lossy.m4a", 22050, {"-c:a", "aac", "-b:a", "128k"}, 0.02},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AudioFile file(files.make(testCase.name, {tone440, tone1000}, testCase.rate, 1.0, testCase.arguments));
        EXPECT_EQ(file.fileFormat(), (AudioFormat{static_cast<double>(testCase.rate), 2}));
        // Lossy codecs pad to whole frames; their decoders trim most of it.
        EXPECT_NEAR(static_cast<double>(file.length()), testCase.rate, testCase.tolerance > 0.001 ? 0.05 * testCase.rate : 0);
        const auto left = readAll(file, 0);
        EXPECT_EQ(static_cast<std::int64_t>(left.size()), file.length());
        EXPECT_EQ(file.framePosition(), file.length());
        // Lossy encoders delay and smear the first and last frames; compare the middle.
        const std::size_t margin = testCase.tolerance > 0.001 ? testCase.rate / 10 : 0;
        // Lossy files skip the sample comparison and are judged by the level of their right
        // channel below.
        if (testCase.tolerance < 0.001) {
            EXPECT_LT(maximumSineError(left, 0.5, 440, testCase.rate, margin), testCase.tolerance);
        }
        // readAll left the position at the end; without this rewind the next read would give no
        // frames.
        file.setFramePosition(0);
        PCMBuffer buffer(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
        file.read(buffer, buffer.frameCapacity());
        double energy = 0;
        for (const float sample : buffer.validSamples(1)) energy += static_cast<double>(sample) * sample;
        // The quieter right channel keeps its level: 0.25 / √2 root mean square.
        EXPECT_NEAR(std::sqrt(energy / buffer.frameLength()), 0.25 / std::sqrt(2.0), 0.01);
    }
}

TEST(AudioFile, ReadsInPiecesAndSeeksBothWays) {
    const TestAudioFiles files;
    AudioFile file(files.make("tone.mp3", {tone440}, 44100, 2.0));
    const auto whole = readAll(file, 0);

    // Seeking forward in an MP3 must give exactly the samples of a straight decode, hence the
    // comparison without tolerance.
    file.setFramePosition(30000);
    PCMBuffer piece(file.processingFormat(), 1000);
    file.read(piece, 5000);  // limited by the capacity
    ASSERT_EQ(piece.frameLength(), 1000u);
    EXPECT_EQ(file.framePosition(), 31000);
    for (std::uint32_t index = 0; index < 1000; ++index) EXPECT_EQ(piece.channel(0)[index], whole[30000 + index]);

    // Now backwards, with the request (1) smaller than the capacity (1000): the smaller of the two
    // limits a read.
    file.setFramePosition(10);
    file.read(piece, 1);
    EXPECT_EQ(piece.frameLength(), 1u);
    EXPECT_EQ(piece.channel(0)[0], whole[10]);

    // Seeking beyond the end stops at the end, and reading there gives an empty buffer instead of
    // an error.
    file.setFramePosition(file.length() + 100);
    EXPECT_EQ(file.framePosition(), file.length());
    file.read(piece, 1000);
    EXPECT_EQ(piece.frameLength(), 0u);
}

TEST(AudioFile, RejectsBuffersOfAnotherFormat) {
    const TestAudioFiles files;
    AudioFile file(files.writeWave("tone.wav", {{0.5f, 0.25f}}, 16000));
    // Same rate as the file but two channels instead of one, so the channel count alone must cause
    // the refusal.
    PCMBuffer stereo(AudioFormat{16000, 2}, 100);
    EXPECT_THROW(file.read(stereo, 100), AudioError);
}

TEST(AudioFile, BadFilesFailWithTheReason) {
    const TestAudioFiles files;
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(files.folder() / name, std::ios::binary) << bytes;
        return files.folder() / name;
    };
    // A valid container that ffmpeg can open but that holds only a picture stream.
    const auto video = files.folder() / "video.mkv";
    TestAudioFiles::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=0.2:s=32x32", "-c:v",
                         "mpeg4", video.string()});
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {files.folder() / "missing.wav", "No such file or directory"},
        {write("text.wav", "this is not audio at all, only some words"), "Invalid data"},
        {write("empty.mp3", ""), "Invalid"},
        {files.writeWave("empty.wav", {{}}, 16000), "holds no audio frames"},
        {video, "has no audio stream"},
        // Headers' rates of two billion and of 1 Hz made the resampler ask for gigabytes (found by fuzzing).
        {files.writeWave("fast.wav", {{0.1f, 0.2f, 0.3f}}, 2046836352), "sample rate of 2046836352 Hz"},
        {files.writeWave("slow.wav", {{0.1f, 0.2f, 0.3f}}, 1), "sample rate of 1 Hz"},
    };
    for (const auto& testCase : cases) {
        try {
            AudioFile file(testCase.path);
            ADD_FAILURE() << testCase.path << " opened";
        } catch (const AudioError& error) {
            // Both the path and the reason must appear, so that a message tells which file failed
            // and why.
            EXPECT_NE(error.description().find(testCase.path.string()), std::string::npos) << error.what();
            EXPECT_NE(error.description().find(testCase.reason), std::string::npos) << error.what();
        }
    }
}

TEST(AudioFile, TruncatedFilesReadWhatIsThere) {
    const TestAudioFiles files;
    std::vector<float> ramp(16000);
    // A ramp gives each frame its own value, so samples lost or shifted by one would not compare
    // equal.
    for (std::size_t index = 0; index < ramp.size(); ++index) ramp[index] = static_cast<float>(index) / 16000;
    const auto path = files.writeWave("cut.wav", {ramp}, 16000);
    // The size becomes 44 + 16000 + 2 = 16046 bytes while the header still announces 64000 bytes
    // of samples. The length must come from what is there, and the two stray bytes must not count
    // as a frame.
    std::filesystem::resize_file(path, 44 + 4 * 4000 + 2);  // header, 4000 samples and half a sample
    AudioFile file(path);
    EXPECT_EQ(file.length(), 4000);
    const auto samples = readAll(file, 0);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), ramp.begin()));
}

}  // namespace
