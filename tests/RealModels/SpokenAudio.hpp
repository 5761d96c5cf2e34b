#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace RealModels {

// espeak-ng's voice settings: its options, as on its command line ("-v", "en-us", "-s", "150").
using Voice = std::vector<std::string>;

// Writes the text as espeak-ng speaks it, a WAV file at espeak-ng's own rate. Throws when espeak-ng
// is missing or fails.
void speak(const std::string& text, const std::filesystem::path& wave, const Voice& voice = {});

// The file's samples as the engine reads them: 16 kHz mono.
std::vector<float> samplesOf(const std::filesystem::path& audio);

// The samples of the text spoken, through a WAV file in the folder.
std::vector<float> spokenSamples(const std::string& text, const std::filesystem::path& folder, const Voice& voice = {});

// A pause of that many seconds.
std::vector<float> silence(double seconds);

}  // namespace RealModels
