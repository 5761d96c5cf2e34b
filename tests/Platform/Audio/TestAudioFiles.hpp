#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// Audio files for tests, made with the ffmpeg program in a folder that is removed afterwards.
class TestAudioFiles {
public:
    TestAudioFiles() {
        std::random_device device;
        folder_ = std::filesystem::temp_directory_path() /
                  ("audio-test-" + std::to_string(device()) + "-" + std::to_string(device()));
        std::filesystem::create_directories(folder_);
    }
    ~TestAudioFiles() {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    TestAudioFiles(const TestAudioFiles&) = delete;
    TestAudioFiles& operator=(const TestAudioFiles&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // A file named `name` (its extension picks the container) holding one channel per expression
    // (ffmpeg aevalsrc syntax in t, seconds), at `sampleRate` for `seconds`, encoded with the
    // extra output arguments (a codec, a bit rate).
    std::filesystem::path make(const std::string& name, const std::vector<std::string>& channelExpressions,
                               int sampleRate, double seconds, const std::vector<std::string>& outputArguments = {}) const {
        std::string expressions;
        for (const auto& expression : channelExpressions) {
            expressions += (expressions.empty() ? "" : "|") + expression;
        }
        const auto path = folder_ / name;
        std::vector<std::string> arguments = {
            "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "aevalsrc=exprs=" + expressions + ":s=" + std::to_string(sampleRate) + ":d=" + std::to_string(seconds)};
        arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
        arguments.push_back(path.string());
        run(arguments);
        return path;
    }

    // A 32-bit float WAV file of the given channels (all of one length), written directly: quicker
    // than ffmpeg and exact.
    std::filesystem::path writeWave(const std::string& name, const std::vector<std::vector<float>>& channels,
                                    int sampleRate) const {
        const auto path = folder_ / name;
        const auto channelCount = static_cast<std::uint16_t>(channels.size());
        const auto frames = static_cast<std::uint32_t>(channels.empty() ? 0 : channels[0].size());
        const std::uint32_t dataBytes = frames * channelCount * 4;
        std::ofstream file(path, std::ios::binary);
        const auto put = [&](auto value) { file.write(reinterpret_cast<const char*>(&value), sizeof value); };
        file.write("RIFF", 4);
        put(std::uint32_t{36 + dataBytes});
        file.write("WAVEfmt ", 8);
        put(std::uint32_t{16});
        put(std::uint16_t{3});  // IEEE float
        put(channelCount);
        put(static_cast<std::uint32_t>(sampleRate));
        put(static_cast<std::uint32_t>(sampleRate) * channelCount * 4);
        put(static_cast<std::uint16_t>(channelCount * 4));
        put(std::uint16_t{32});
        file.write("data", 4);
        put(dataBytes);
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            for (const auto& channel : channels) put(channel[frame]);
        }
        return path;
    }

    static void run(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments[0] + " failed");
    }

private:
    std::filesystem::path folder_;
};

// The largest difference between the samples and amplitude·sin(2π·frequency·n/rate), leaving out
// `margin` samples at both ends where resampling filters ramp.
inline double maximumSineError(const std::vector<float>& samples, double amplitude, double frequency, double rate,
                               std::size_t margin) {
    double error = 0;
    for (std::size_t index = margin; index + margin < samples.size(); ++index) {
        const double expected = amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(index) / rate);
        error = std::max(error, std::fabs(samples[index] - expected));
    }
    return error;
}
