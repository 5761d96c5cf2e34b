#pragma once

#include <filesystem>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

struct EncoderWorkspace;

// Whisper's audio encoder: two GELU convolutions (the second with stride 2), sinusoidal positions, pre-norm
// transformer layers and a final layer norm. Weights are widened to single precision once, at load,
// so that every product runs through the BLAS GEMM.
class AudioEncoderModel {
public:
    // Throws ModelLoadError naming the weights file for a missing or misshapen tensor.
    AudioEncoderModel(ModelFiles::WeightStore& weights, const WhisperGeometry& geometry);

    // "melspectrogram_features" [1, mels, 1, 3000] float16 → "encoder_output_embeds" [1, d, 1, 1500] float16.
    FeatureMap predict(const FeatureMap& inputs) const;

private:
    struct Layer {
        std::vector<float> attentionNormGain, attentionNormBias;
        std::vector<float> qkvWeight, qkvBias;  // q, k and v stacked: 3d × d
        std::vector<float> outWeight, outBias;
        std::vector<float> ffnNormGain, ffnNormBias;
        std::vector<float> fc1Weight, fc1Bias, fc2Weight, fc2Bias;
    };

    void runLayer(const Layer& layer, std::vector<float>& x, EncoderWorkspace& workspace) const;

    WhisperGeometry geometry_;
    std::vector<float> conv1Weight_, conv1Bias_, conv2Weight_, conv2Bias_, positions_;
    std::vector<Layer> layers_;
    std::vector<float> finalNormGain_, finalNormBias_;
};

}  // namespace Platform::ML::Whisper
