/*
 * Adapts the mel spectrogram model's input and output to named features, so that callers handle
 * typed arrays while the model sees strings. The names here must match those the model declares.
 */
#pragma once

#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Sablon/Models/ModelOutputFeatures.hpp"

namespace Sablon {

class MelSpectrogramInput final : public FendralCore::FeatureProvider {
public:
    // Taken by value and moved, so a caller can hand its array over.
    explicit MelSpectrogramInput(Platform::ML::MultiArray audio) : audio(std::move(audio)) {}
    explicit MelSpectrogramInput(const FendralCore::ShapedArray<float>& audio) : audio(audio.toMultiArray()) {}

    std::set<std::string> featureNames() const override { return {"audio"}; }
    // Any other name yields an empty optional, not an error.
    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override {
        if (name == "audio") return audio;
        return std::nullopt;
    }

    Platform::ML::MultiArray audio;
};

class MelSpectrogramOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    // Wraps a bare array as if a prediction had returned it.
    explicit MelSpectrogramOutput(const Platform::ML::MultiArray& melspectrogram_features)
        : ModelOutputFeatures(FendralCore::DictionaryFeatureProvider({{"melspectrogram_features", melspectrogram_features}})) {}

    // Throws PredictionError if the feature is missing, as does the shaped variant.
    Platform::ML::MultiArray melspectrogram_features() const { return requiredFeature("melspectrogram_features"); }
    FendralCore::ShapedArray<Platform::ML::Float16> melspectrogram_featuresShapedArray() const {
        return requiredHalfShapedArray("melspectrogram_features");
    }
};

}  // namespace Sablon
