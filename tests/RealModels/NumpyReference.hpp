#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/MLGoldens/NpyFile.hpp"

namespace RealModels {

// What tools/reference/checkpoint_reference.py computes for one window of audio on a checkpoint.
struct ReferenceWindow {
    NpyArray mel;            // [1, mels, 1, 3000]
    NpyArray encoderOutput;  // [1, width, 1, 1500]
    NpyArray promptLogits;   // [prompt positions, vocabulary]
    std::vector<std::int64_t> prompt;
    // The greedy decode with timestamps, from the start of transcript to the end token.
    std::vector<std::int64_t> tokens;
    // How many leading tokens were decided by more than the runtime's rounding could flip.
    std::size_t safeTokens = 0;
    float noSpeechProb = 0;
};

// Runs the reference (Debian's python3 with NumPy) on up to 30 s of 16 kHz samples, in the folder.
// Throws with the reason when Python or NumPy is missing or the reference fails.
ReferenceWindow referenceWindow(const std::filesystem::path& checkpoint, const std::vector<float>& samples,
                                const std::string& language, const std::filesystem::path& folder);

}  // namespace RealModels
