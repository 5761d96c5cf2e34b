#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Sablon/Facade/SablonConfig.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace FacadeFixtures {

using tools::ModelFolder::TemporaryModelFolder;

// A fresh seeded test-width model folder with the fixture tokenizer of that name.
inline std::unique_ptr<TemporaryModelFolder> makeModelFolder(const std::string& tokenizer = "whisper-en-tokenizer",
                                                             bool includePrefill = true) {
    return std::make_unique<TemporaryModelFolder>(tools::ModelFolder::RandomModelFolderOptions{
        .geometry = *tools::ModelFolder::namedGeometry("test-64"),
        .seed = 3,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / tokenizer,
        .alignmentHeads = std::nullopt,
        .includePrefill = includePrefill});
}

// Shared by tests that only read the folder.
inline const TemporaryModelFolder& englishModelFolder() {
    static const auto folder = makeModelFolder();
    return *folder;
}

// A configuration that loads the folder and keeps the tokenizer lookup inside it.
inline Sablon::SablonConfig loadingConfig(const std::filesystem::path& folder) {
    return {.modelFolder = folder.string(), .tokenizerFolder = folder, .verbose = false, .download = false};
}

// A tone in seconds of 16 kHz samples.
inline std::vector<float> tone(double seconds, float frequency = 220) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = 0.3f * std::sin(2 * static_cast<float>(M_PI) * frequency * static_cast<float>(index) / 16000);
    }
    return samples;
}

}  // namespace FacadeFixtures
