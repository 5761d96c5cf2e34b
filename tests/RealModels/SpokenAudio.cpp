/*
 * Makes speech for the tests: text goes through espeak-ng into a WAV file, which is read back by
 * the engine's own loader, so the samples are what a transcription of that file would get.
 */
#include "SpokenAudio.hpp"

#include <stdexcept>

#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "tools/ChildProcess/ChildProcess.hpp"

namespace RealModels {

namespace {

constexpr const char* espeak = "/usr/bin/espeak-ng";

}  // namespace

void speak(const std::string& text, const std::filesystem::path& wave, const Voice& voice) {
    if (!std::filesystem::exists(espeak)) throw std::runtime_error("espeak-ng is missing (scripts/setup installs it)");
    auto arguments = voice;
    // The voice's options come first, the text last.
    arguments.insert(arguments.end(), {"-w", wave.string(), text});
    const auto outcome = tools::ChildProcess(espeak, arguments).finish();
    if (outcome.exitStatus != 0) throw std::runtime_error("espeak-ng failed on \"" + text + "\": " + outcome.standardError);
}

std::vector<float> samplesOf(const std::filesystem::path& audio) {
    const auto buffer = Sablon::AudioProcessor::loadAudio(audio);
    const auto samples = buffer.validSamples(0);
    // Copied, since the view's buffer ends with this function.
    return {samples.begin(), samples.end()};
}

std::vector<float> spokenSamples(const std::string& text, const std::filesystem::path& folder, const Voice& voice) {
    // One fixed name: each call overwrites the last file, so calls at the same time need folders
    // of their own.
    const auto wave = folder / "spoken.wav";
    speak(text, wave, voice);
    return samplesOf(wave);
}

// 1.5 s gives 24000 zeros.
std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f); }

}  // namespace RealModels
