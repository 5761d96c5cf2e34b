#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

// Sounds that are not speech, as 16 kHz mono samples, and pieces of audio joined.
namespace Signals {

constexpr int sampleRate = 16000;

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * sampleRate), 0.0f);
}

inline std::vector<float> whiteNoise(double seconds, float amplitude = 0.3f) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> draw(-amplitude, amplitude);
    auto samples = silence(seconds);
    for (auto& sample : samples) sample = draw(generator);
    return samples;
}

// Sines of the given frequencies, each of `amplitude`, changing every `chordSeconds` to the next chord.
inline std::vector<float> chords(double seconds, const std::vector<std::vector<double>>& progression,
                                 double chordSeconds = 2.0, float amplitude = 0.1f) {
    auto samples = silence(seconds);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double time = static_cast<double>(i) / sampleRate;
        const auto& chord = progression[static_cast<std::size_t>(time / chordSeconds) % progression.size()];
        double value = 0;
        for (const double frequency : chord) value += std::sin(2 * std::numbers::pi * frequency * time);
        samples[i] = amplitude * static_cast<float>(value);
    }
    return samples;
}

inline std::vector<float> tone(double seconds, double frequency = 440.0) {
    return chords(seconds, {{frequency}}, seconds, 0.3f);
}

// C, F and G major around middle C.
inline std::vector<float> majorChords(double seconds) {
    return chords(seconds, {{261.63, 329.63, 392.00}, {349.23, 440.00, 523.25}, {392.00, 493.88, 587.33}});
}

inline std::vector<float> joined(std::vector<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace Signals
