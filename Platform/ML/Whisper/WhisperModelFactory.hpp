#pragma once

#include <filesystem>

#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelFiles/ModelManifest.hpp"

namespace Platform::ML::Whisper {

// Builds the computation of the model kind named in the manifest from the directory's weights.
// Throws ModelLoadError naming the file at fault.
Model::Predictors makeWhisperModel(const std::filesystem::path& modelDirectory,
                                  const ModelFiles::ModelManifest& manifest,
                                  const ModelConfiguration& configuration);

}  // namespace Platform::ML::Whisper
