#include "Platform/ML/Whisper/WhisperModelFactory.hpp"

namespace Platform::ML::Whisper {

Model::Predictor makeWhisperModel(const std::filesystem::path&, const ModelFiles::ModelManifest& manifest,
                                  const ModelConfiguration&) {
    const auto kind = std::string(ModelFiles::name(manifest.kind));
    return [kind](const FeatureMap&) -> FeatureMap {
        throw PredictionError("Prediction for " + kind + " models is not implemented yet");
    };
}

}  // namespace Platform::ML::Whisper
