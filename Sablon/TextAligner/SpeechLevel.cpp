#include "Sablon/TextAligner/SpeechLevel.hpp"

#include <algorithm>
#include <cmath>

#include "Sablon/Models/Constants.hpp"

namespace Sablon {

namespace {

constexpr std::ptrdiff_t frameSamples = Constants::sampleRate / 100;
// A word quieter than this share of the others is silence with a word put on it (20 dB below).
constexpr float heardShare = 0.1f;

}  // namespace

float SpeechLevel::loudness(std::span<const float> samples) {
    float loudest = 0;
    for (std::size_t first = 0; first < samples.size(); first += frameSamples) {
        const auto frame = samples.subspan(first, std::min<std::size_t>(frameSamples, samples.size() - first));
        float energy = 0;
        for (const float sample : frame) energy += sample * sample;
        loudest = std::max(loudest, std::sqrt(energy / static_cast<float>(frame.size())));
    }
    return loudest;
}

float SpeechLevel::loudness(std::span<const float> samples, float offsetSeconds, const WordTiming& word) {
    const auto at = [&](float seconds) {
        const auto sample = static_cast<std::ptrdiff_t>((seconds - offsetSeconds) * Constants::sampleRate);
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(sample, 0, std::ssize(samples)));
    };
    // Around the word too: the warping may give a word no time at all, or end it just before its sound.
    constexpr float reach = 0.15f;
    const auto first = at(word.start - reach);
    return loudness(samples.subspan(first, std::max(at(word.end + reach), first) - first));
}

float SpeechLevel::quietestHeard(float peak) const {
    if (heard_.empty()) return heardShare * peak;
    auto sorted = heard_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return heardShare * *middle;
}

}  // namespace Sablon
