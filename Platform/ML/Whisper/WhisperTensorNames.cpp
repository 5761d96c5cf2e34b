#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

namespace {

void addLinear(std::vector<TensorSpec>& specs, const std::string& prefix, std::int64_t out, std::int64_t in,
               bool withBias = true) {
    specs.push_back({prefix + ".weight", {out, in}});
    if (withBias) specs.push_back({prefix + ".bias", {out}});
}

void addLayerNorm(std::vector<TensorSpec>& specs, const std::string& prefix, std::int64_t width) {
    specs.push_back({prefix + ".weight", {width}});
    specs.push_back({prefix + ".bias", {width}});
}

void addAttention(std::vector<TensorSpec>& specs, const std::string& prefix, std::int64_t width) {
    addLinear(specs, prefix + ".k_proj", width, width, false);
    addLinear(specs, prefix + ".v_proj", width, width);
    addLinear(specs, prefix + ".q_proj", width, width);
    addLinear(specs, prefix + ".out_proj", width, width);
}

void addFeedForward(std::vector<TensorSpec>& specs, const std::string& prefix, std::int64_t width,
                    std::int64_t ffnWidth) {
    addLinear(specs, prefix + "fc1", ffnWidth, width);
    addLinear(specs, prefix + "fc2", width, ffnWidth);
    addLayerNorm(specs, prefix + "final_layer_norm", width);
}

}  // namespace

std::string encoderLayerPrefix(std::int64_t layer) { return "model.encoder.layers." + std::to_string(layer) + "."; }

std::string decoderLayerPrefix(std::int64_t layer) { return "model.decoder.layers." + std::to_string(layer) + "."; }

std::vector<TensorSpec> encoderTensors(const WhisperGeometry& geometry) {
    const auto d = geometry.dModel;
    std::vector<TensorSpec> specs{
        {"model.encoder.conv1.weight", {d, geometry.numMelBins, 3}},
        {"model.encoder.conv1.bias", {d}},
        {"model.encoder.conv2.weight", {d, d, 3}},
        {"model.encoder.conv2.bias", {d}},
        {"model.encoder.embed_positions.weight", {geometry.maxSourcePositions, d}},
    };
    for (std::int64_t layer = 0; layer < geometry.encoderLayers; ++layer) {
        const auto prefix = encoderLayerPrefix(layer);
        addAttention(specs, prefix + "self_attn", d);
        addLayerNorm(specs, prefix + "self_attn_layer_norm", d);
        addFeedForward(specs, prefix, d, geometry.encoderFfnDim);
    }
    addLayerNorm(specs, "model.encoder.layer_norm", d);
    return specs;
}

std::vector<TensorSpec> decoderTensors(const WhisperGeometry& geometry) {
    const auto d = geometry.dModel;
    std::vector<TensorSpec> specs{
        {"model.decoder.embed_tokens.weight", {geometry.vocabSize, d}},
        {"model.decoder.embed_positions.weight", {geometry.maxTargetPositions, d}},
    };
    for (std::int64_t layer = 0; layer < geometry.decoderLayers; ++layer) {
        const auto prefix = decoderLayerPrefix(layer);
        addAttention(specs, prefix + "self_attn", d);
        addLayerNorm(specs, prefix + "self_attn_layer_norm", d);
        addAttention(specs, prefix + "encoder_attn", d);
        addLayerNorm(specs, prefix + "encoder_attn_layer_norm", d);
        addFeedForward(specs, prefix, d, geometry.decoderFfnDim);
    }
    addLayerNorm(specs, "model.decoder.layer_norm", d);
    return specs;
}

}  // namespace Platform::ML::Whisper
