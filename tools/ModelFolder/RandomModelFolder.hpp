#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace tools::ModelFolder {

// The published Whisper sizes by name ("tiny", "base", "small", "medium", "large-v3"), and
// "test-<d>": width d, two layers of two heads each way, for tests. The vocabulary size is left at its
// default; the tokenizer decides it. Nothing for an unknown name.
std::optional<Platform::ML::Whisper::WhisperGeometry> namedGeometry(std::string_view name);

struct RandomModelFolderOptions {
    Platform::ML::Whisper::WhisperGeometry geometry;
    std::uint64_t seed = 0;
    std::filesystem::path tokenizerDirectory;
    // Overrides the default: the upper half of the decoder layers, first and last head of each.
    std::optional<Platform::ML::Whisper::AlignmentHeads> alignmentHeads;
    bool includePrefill = true;
    bool int8Weights = false;
    // Changes a tensor's seeded values before they are written, for folders that steer the model.
    std::function<void(const Platform::ML::Whisper::ExpectedTensor&, std::vector<Platform::ML::Float16>&)> adjustTensor{};
};

// Writes a model folder with seeded random weights; the vocabulary size and prompt tokens come from
// the tokenizer. Returns the files written.
std::vector<std::filesystem::path> makeRandomModelFolder(const std::filesystem::path& folder,
                                                         const RandomModelFolderOptions& options);

}  // namespace tools::ModelFolder
