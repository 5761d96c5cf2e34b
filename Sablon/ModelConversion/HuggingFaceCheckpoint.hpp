#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"
#include "Sablon/ModelConversion/ModelFolderWriter.hpp"

namespace Sablon::ModelConversion {

enum class WeightPrecision { float16, keepFloat32 };

// The weights of a checkpoint: one file, or shards that an index names.
inline constexpr const char* singleWeightsName = "model.safetensors";
inline constexpr const char* shardIndexName = "model.safetensors.index.json";

// Throws NotWhisperCheckpoint, naming `subject`, unless the config.json describes a Whisper model;
// CheckpointError when it cannot be read.
void requireWhisperConfig(const std::filesystem::path& configFile, const std::string& subject);

// The shard files that a model.safetensors.index.json names, each a file beside it. Throws
// CheckpointError for an index without shards or one that names a path elsewhere.
std::vector<std::filesystem::path> shardFiles(const std::filesystem::path& index);

// A Whisper checkpoint in the Hugging Face layout: config.json, model.safetensors (or
// model.safetensors.index.json and its shards), generation_config.json, tokenizer.json and
// tokenizer_config.json in one directory.
class HuggingFaceCheckpoint {
public:
    // Reads and checks everything but the tensor values. Throws NotWhisperCheckpoint when config.json
    // describes another kind of model, CheckpointError (or the runtime's ModelLoadError for a weights
    // file) naming the file at fault.
    static HuggingFaceCheckpoint read(const std::filesystem::path& directory);

    const std::filesystem::path& directory() const { return directory_; }
    const Platform::ML::Whisper::WhisperGeometry& geometry() const { return geometry_; }
    const Platform::ML::Whisper::WhisperPromptTokens& prompt() const { return prompt_; }
    // Empty when the checkpoint names none (or has no generation_config.json).
    const Platform::ML::Whisper::AlignmentHeads& alignmentHeads() const { return alignmentHeads_; }
    bool hasGenerationConfig() const { return hasGenerationConfig_; }

    // The tensor's values, cast to half precision or kept in single precision where stored so.
    // Names may lack the "model." prefix in the file. Throws for a missing or misshapen tensor or one
    // stored in a type other than F32 or F16.
    TensorData tensor(const Platform::ML::Whisper::ExpectedTensor& expected, WeightPrecision precision) const;

private:
    HuggingFaceCheckpoint(std::filesystem::path directory, std::vector<Platform::ML::ModelFiles::SafetensorsFile> shards)
        : directory_(std::move(directory)), shards_(std::move(shards)) {}

    // The stored tensor of that description, checked for presence, shape and a floating-point type.
    const Platform::ML::ModelFiles::TensorEntry& entryFor(const Platform::ML::Whisper::ExpectedTensor& expected) const;
    void checkTensors() const;

    std::filesystem::path directory_;
    std::vector<Platform::ML::ModelFiles::SafetensorsFile> shards_;
    Platform::ML::Whisper::WhisperGeometry geometry_;
    Platform::ML::Whisper::WhisperPromptTokens prompt_;
    Platform::ML::Whisper::AlignmentHeads alignmentHeads_;
    bool hasGenerationConfig_ = false;
};

}  // namespace Sablon::ModelConversion
