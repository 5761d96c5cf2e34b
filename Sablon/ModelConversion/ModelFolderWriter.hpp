#pragma once

#include <filesystem>
#include <functional>
#include <variant>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Sablon::ModelConversion {

// What goes into a model folder besides the weights.
struct ModelFolderContents {
    Platform::ML::Whisper::WhisperGeometry geometry;
    Platform::ML::Whisper::WhisperPromptTokens prompt;
    Platform::ML::Whisper::AlignmentHeads alignmentHeads;
    bool includePrefill = true;
    // Matrices rounded to int8 with a scale per row (Whisper::roundedInInt8Folders), the manifests of
    // the encoder and decoders saying so.
    bool int8Weights = false;
    // Holds tokenizer.json and tokenizer_config.json, copied into the folder.
    std::filesystem::path tokenizerDirectory;
};

// The values of one tensor, in half precision or, where the caller keeps it, single precision.
using TensorData = std::variant<std::vector<Platform::ML::Float16>, std::vector<float>>;
using TensorSource = std::function<TensorData(const Platform::ML::Whisper::ExpectedTensor& tensor)>;

// Writes the four models (the prefill one only when asked) and the tokenizer files into `folder`,
// creating it when needed, and returns the files written. Throws std::runtime_error naming the file
// for anything that cannot be read or written, and std::invalid_argument for tensors whose sizes do
// not match their shape.
std::vector<std::filesystem::path> writeModelFolder(const std::filesystem::path& folder,
                                                    const ModelFolderContents& contents, const TensorSource& source);

}  // namespace Sablon::ModelConversion
