#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelConfiguration.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Primitives/BFloat16Gemm.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"
#include "Platform/ML/Whisper/LayerWeights.hpp"
#include "Platform/ML/Whisper/ScratchPool.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

struct EncoderScratch;

// Whisper's audio encoder: two GELU convolutions (the second with stride 2), sinusoidal positions, pre-norm
// transformer layers and a final layer norm. The matrices stay half precision in the mapped file and
// are widened one at a time, just before their GEMM: loading costs next to nothing, and widening is a
// small fraction of a window's work. Only the convolutions' weights are copied at load, tap-major (their
// stored pages released).
// Activations that grow with the hidden width or the square of the length (the feed-forward block's,
// the attention scores) are taken a slice of rows at a time. With bfloat16 products (where the processor has them) the
// convolutions' and layers' matrices are converted once at load instead, their stored pages released so
// that the weights are held once, and self-attention multiplies in bfloat16 too. With int8 weights the layers' matrices are rounded to int8 at load (a scale per
// output row) and their half-precision pages released; activations are rounded row by row.
class AudioEncoderModel {
public:
    // Throws ModelLoadError naming the weights file for a missing or misshapen tensor.
    AudioEncoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                      ProductPrecision precision = ProductPrecision::single,
                      WeightPrecision weightPrecision = WeightPrecision::asStored);
    ~AudioEncoderModel();

    // "melspectrogram_features" [1, mels, 1, 3000] float16 → "encoder_output_embeds" [1, d, 1, 1500] float16.
    FeatureMap predict(const FeatureMap& inputs) const;

private:
    // A layer's matrices as bfloat16 products take them.
    struct BFloat16Layer {
        Primitives::BFloat16Panels qkv, out, fc1, fc2;
    };

    // A layer's matrices rounded to int8.
    struct Int8Layer {
        Primitives::Int8Matrix qkv, out, fc1, fc2;
    };

    struct Layer {
        AttentionWeights self;
        std::vector<float> qkvBias;  // q, k and v biases stacked for the fused projection
        FeedForwardWeights feedForward;
        std::optional<BFloat16Layer> bfloat16;
        std::optional<Int8Layer> int8;
    };

    // The convolutions' weights as bfloat16 products take them.
    struct BFloat16Convolutions {
        Primitives::BFloat16Panels first, second;
    };

    void convolve(const MultiArray& mel, EncoderScratch& scratch) const;
    void addPositions(EncoderScratch& scratch) const;
    void runLayer(const Layer& layer, EncoderScratch& scratch) const;
    // A layer whose products take converted matrices (BFloat16Layer or Int8Layer).
    template <class Matrices>
    void runLayer(const Layer& layer, const Matrices& matrices, EncoderScratch& scratch) const;
    void attend(EncoderScratch& scratch, ProductPrecision precision) const;

    ModelFiles::WeightStore store_;
    WhisperGeometry geometry_;
    std::vector<Float16> conv1Weight_, conv2Weight_;  // tap-major
    std::span<const Float16> positions_;
    std::vector<float> conv1Bias_, conv2Bias_;
    std::optional<BFloat16Convolutions> bfloat16Convolutions_;
    ProductPrecision attentionPrecision_;
    std::vector<Layer> layers_;
    std::vector<float> finalNormGain_, finalNormBias_;
    mutable ScratchPool<EncoderScratch> scratch_;
};

}  // namespace Platform::ML::Whisper
