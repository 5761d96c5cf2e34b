/*
 * Turns text into speech samples by running espeak-ng through the shell, and builds longer test
 * audio whose phrase positions are known exactly. A phrase is synthesised to a temporary WAV file,
 * loaded back as floats and trimmed to its audible part. PlacedSpeech appends such phrases to one
 * growing buffer and reads each start and end from the buffer's length, so the times match the
 * samples. Noise goes on last and leaves those times unchanged.
 */
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"

namespace SpokenPhrases {

// One phrase said by espeak-ng (a voice of its list), as 16 kHz samples cut to where its sound begins
// and ends.
inline std::vector<float> spoken(const std::string& voice, const std::string& text) {
    // The process id keeps test programs running at the same time apart. Calls within one process
    // share both file names, so they must run one after another.
    const auto base = std::filesystem::temp_directory_path() / ("sablon-phrase-" + std::to_string(::getpid()));
    const auto textFile = base.string() + ".txt";
    const auto file = base.string() + ".wav";
    std::ofstream(textFile) << text;
    const std::string command = "espeak-ng -v " + voice + " -s 160 -w '" + file + "' -f '" + textFile + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng failed: " + command);
    auto samples = Sablon::AudioProcessor::loadAudioAsFloatArray(file);
    std::filesystem::remove(file);
    std::filesystem::remove(textFile);
    float peak = 0;
    for (const float sample : samples) peak = std::max(peak, std::fabs(sample));
    // The threshold follows the phrase's own peak: with a peak of 0.5, samples above 0.01 count as
    // sound.
    const auto loud = [&](float sample) { return std::fabs(sample) > 0.02f * peak; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() of a reverse iterator points one past the sample it found, so the last loud sample
    // stays in the range.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return {first, last};
}

struct Phrase {
    std::string voice;
    std::string text;
};

struct PlacedPhrase {
    std::string text;
    double start = 0;
    double end = 0;
};

// Phrases placed one after another with the given pauses before each, over faint white noise.
struct PlacedSpeech {
    std::vector<float> samples;
    std::vector<PlacedPhrase> phrases;

    // Needs a pause, in seconds, for each phrase.
    PlacedSpeech(const std::vector<Phrase>& said, const std::vector<double>& pausesBefore, float noiseLevel) {
        for (std::size_t index = 0; index < said.size(); ++index) {
            samples.resize(samples.size() + static_cast<std::size_t>(pausesBefore[index] * 16000), 0.0f);
            const auto speech = spoken(said[index].voice, said[index].text);
            // Taken after the pause was added: a first pause of 0.5 s is 8000 samples, so the
            // phrase starts at 0.5.
            const double start = static_cast<double>(samples.size()) / 16000;
            samples.insert(samples.end(), speech.begin(), speech.end());
            phrases.push_back({said[index].text, start, static_cast<double>(samples.size()) / 16000});
        }
        samples.resize(samples.size() + 16000, 0.0f);
        // The fixed seed gives the same noise in each run.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, noiseLevel);
        for (auto& sample : samples) sample += noise(random);
    }
};

}  // namespace SpokenPhrases
