#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

// Real speech for the helper: sentences spoken by espeak-ng, with pauses and noise between them.
namespace orvane::testing {

constexpr std::size_t samplesPerSecond = 16000;

// The sentence as 16 kHz samples, without the silence espeak-ng puts around it.
inline std::vector<float> spoken(const std::string& sentence, const std::vector<std::string>& voice = {}) {
    const auto wave = std::filesystem::temp_directory_path() / ("orvane-spoken-" + std::to_string(::getpid()) + ".wav");
    std::vector<std::string> arguments = voice;
    arguments.insert(arguments.end(), {"-w", wave.string(), sentence});
    if (tools::ChildProcess("/usr/bin/espeak-ng", arguments).finish().exitStatus != 0) {
        throw std::runtime_error("espeak-ng failed on: " + sentence);
    }
    const auto buffer = Sablon::AudioProcessor::loadAudio(wave);
    std::filesystem::remove(wave);
    const auto samples = buffer.validSamples(0);
    const auto audible = [](float sample) { return std::abs(sample) > 0.005f; };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

// One source's audio built piece by piece, over a faint noise floor as a real room has.
class Programme {
public:
    explicit Programme(unsigned seed) : random_(seed) {}

    Programme& speech(const std::vector<float>& samples) {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return *this;
    }
    Programme& pause(double seconds) {
        samples_.resize(samples_.size() + static_cast<std::size_t>(seconds * samplesPerSecond), 0.0f);
        return *this;
    }
    // Hiss loud enough for the segmenter to take for speech: a fan, a rustle, a breath into the microphone.
    Programme& noise(double seconds, float rms) {
        std::normal_distribution<float> gaussian(0.0f, rms);
        for (auto count = static_cast<std::size_t>(seconds * samplesPerSecond); count > 0; --count) {
            samples_.push_back(gaussian(random_));
        }
        return *this;
    }
    double seconds() const { return static_cast<double>(samples_.size()) / samplesPerSecond; }

    std::vector<float> samples() {
        std::normal_distribution<float> floor(0.0f, 0.0005f);
        std::vector<float> withFloor = samples_;
        for (auto& sample : withFloor) sample += floor(random_);
        return withFloor;
    }

private:
    std::mt19937 random_;
    std::vector<float> samples_;
};

}  // namespace orvane::testing
