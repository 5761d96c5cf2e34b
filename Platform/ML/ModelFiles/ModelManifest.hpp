#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/ML/ModelDescription.hpp"
#include "Platform/ML/ModelFiles/ModelKind.hpp"

namespace Platform::ML::ModelFiles {

// The contents of a model's `model.json`.
struct ModelManifest {
    static constexpr int currentFormatVersion = 1;

    int formatVersion = currentFormatVersion;
    ModelKind kind = ModelKind::melSpectrogram;
    // Integer hyper-parameters under their Hugging Face Whisper config names.
    std::map<std::string, std::int64_t, std::less<>> hyperParameters;
    // (layer, head) pairs whose cross-attention is averaged into "alignment_heads_weights".
    std::vector<std::pair<int, int>> alignmentHeads;
    // "int8" when the weights file holds its matrices rounded to int8 ("weightPrecision"); absent for
    // the half- or single-precision weights of earlier folders.
    bool int8Weights = false;
    ModelDescription description;

    // Throws ModelLoadError naming the file for anything missing, mistyped or unknown.
    static ModelManifest read(const std::filesystem::path& file);
    void write(const std::filesystem::path& file) const;

    std::string toJson() const;
    // `file` only names the source in errors.
    static ModelManifest fromJson(std::string_view json, const std::filesystem::path& file);

    // The named hyper-parameter; throws ModelLoadError naming `file` when it is absent.
    std::int64_t hyperParameter(std::string_view key, const std::filesystem::path& file) const;
};

}  // namespace Platform::ML::ModelFiles
