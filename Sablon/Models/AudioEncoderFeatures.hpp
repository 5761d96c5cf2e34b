/*
 * Presents the audio encoder's input and output arrays as named features, so that they can be
 * passed around and looked up by string key. The input holds its array itself and offers it under
 * one name, while the output hands its array to the base class and reads it back through the
 * base's accessors.
 */
#pragma once

#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Sablon/Models/ModelOutputFeatures.hpp"

namespace Sablon {

class AudioEncoderInput final : public FendralCore::FeatureProvider {
public:
    explicit AudioEncoderInput(Platform::ML::MultiArray melspectrogram_features)
        : melspectrogram_features(std::move(melspectrogram_features)) {}
    // Inside the initializer the name means the parameter, which hides the member of the same
    // name.
    explicit AudioEncoderInput(const FendralCore::ShapedArray<Platform::ML::Float16>& melspectrogram_features)
        : melspectrogram_features(melspectrogram_features.toMultiArray()) {}

    std::set<std::string> featureNames() const override { return {"melspectrogram_features"}; }
    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override {
        // The text must equal the one in featureNames; any other name yields an empty optional,
        // not an error.
        if (name == "melspectrogram_features") return melspectrogram_features;
        return std::nullopt;
    }

    Platform::ML::MultiArray melspectrogram_features;
};

class AudioEncoderOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    explicit AudioEncoderOutput(const Platform::ML::MultiArray& encoder_output_embeds)
        : ModelOutputFeatures(FendralCore::DictionaryFeatureProvider({{"encoder_output_embeds", encoder_output_embeds}})) {}

    Platform::ML::MultiArray encoder_output_embeds() const { return requiredFeature("encoder_output_embeds"); }
    FendralCore::ShapedArray<Platform::ML::Float16> encoder_output_embedsShapedArray() const {
        return requiredHalfShapedArray("encoder_output_embeds");
    }
};

}  // namespace Sablon
