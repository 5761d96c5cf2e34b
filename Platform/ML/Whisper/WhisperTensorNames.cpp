/*
 * Lists the names and shapes of the tensors a Whisper encoder or decoder needs, worked out from
 * its geometry. Small helpers append the tensors of one building block under a name prefix, and
 * the two list functions call them once or more per layer. A separate rule decides by name alone
 * which tensors are rounded to int8, so it depends on the endings the helpers produce.
 */
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

namespace {

// The shape is output width first: the fc1 matrix from 384 to 1536 is {1536, 384}.
void addLinear(std::vector<ExpectedTensor>& expected, const std::string& prefix, std::int64_t out, std::int64_t in,
               bool withBias = true) {
    expected.push_back({prefix + ".weight", {out, in}});
    if (withBias) expected.push_back({prefix + ".bias", {out}});
}

void addLayerNorm(std::vector<ExpectedTensor>& expected, const std::string& prefix, std::int64_t width) {
    expected.push_back({prefix + ".weight", {width}});
    expected.push_back({prefix + ".bias", {width}});
}

// The key projection is the one without a bias, so a block adds seven tensors: four matrices and
// three biases.
void addAttention(std::vector<ExpectedTensor>& expected, const std::string& prefix, std::int64_t width) {
    addLinear(expected, prefix + ".k_proj", width, width, false);
    addLinear(expected, prefix + ".v_proj", width, width);
    addLinear(expected, prefix + ".q_proj", width, width);
    addLinear(expected, prefix + ".out_proj", width, width);
}

// The prefix must already end in a dot, as the layer prefixes do, whereas the other helpers add
// the dot themselves.
void addFeedForward(std::vector<ExpectedTensor>& expected, const std::string& prefix, std::int64_t width,
                    std::int64_t ffnWidth) {
    addLinear(expected, prefix + "fc1", ffnWidth, width);
    addLinear(expected, prefix + "fc2", width, ffnWidth);
    addLayerNorm(expected, prefix + "final_layer_norm", width);
}

}  // namespace

std::string encoderLayerPrefix(std::int64_t layer) { return "model.encoder.layers." + std::to_string(layer) + "."; }

std::string decoderLayerPrefix(std::int64_t layer) { return "model.decoder.layers." + std::to_string(layer) + "."; }

// Each layer adds 15 tensors, and 7 stand outside the layers, so 4 layers give 67.
std::vector<ExpectedTensor> encoderTensors(const WhisperGeometry& geometry) {
    const auto d = geometry.dModel;
    std::vector<ExpectedTensor> expected{
        {"model.encoder.conv1.weight", {d, geometry.numMelBins, 3}},
        {"model.encoder.conv1.bias", {d}},
        {"model.encoder.conv2.weight", {d, d, 3}},
        {"model.encoder.conv2.bias", {d}},
        {"model.encoder.embed_positions.weight", {geometry.maxSourcePositions, d}},
    };
    for (std::int64_t layer = 0; layer < geometry.encoderLayers; ++layer) {
        const auto prefix = encoderLayerPrefix(layer);
        addAttention(expected, prefix + "self_attn", d);
        addLayerNorm(expected, prefix + "self_attn_layer_norm", d);
        addFeedForward(expected, prefix, d, geometry.encoderFfnDim);
    }
    addLayerNorm(expected, "model.encoder.layer_norm", d);
    return expected;
}

bool roundedInInt8Folders(std::string_view name) {
    if (name == "model.decoder.embed_tokens.weight") return true;
    // Must come before the general test below, whose "_proj.weight" ending would match these two
    // as well. The cross-attention query and output matrices pass on to it and are rounded.
    if (name.ends_with("encoder_attn.k_proj.weight") || name.ends_with("encoder_attn.v_proj.weight")) return false;
    return name.ends_with("_proj.weight") || name.ends_with(".fc1.weight") || name.ends_with(".fc2.weight");
}

// Each layer adds 24 tensors, as it has a second attention block with its own norm. The list has
// no separate output matrix for the logits beside the token embeddings.
std::vector<ExpectedTensor> decoderTensors(const WhisperGeometry& geometry) {
    const auto d = geometry.dModel;
    std::vector<ExpectedTensor> expected{
        {"model.decoder.embed_tokens.weight", {geometry.vocabSize, d}},
        {"model.decoder.embed_positions.weight", {geometry.maxTargetPositions, d}},
    };
    for (std::int64_t layer = 0; layer < geometry.decoderLayers; ++layer) {
        const auto prefix = decoderLayerPrefix(layer);
        addAttention(expected, prefix + "self_attn", d);
        addLayerNorm(expected, prefix + "self_attn_layer_norm", d);
        addAttention(expected, prefix + "encoder_attn", d);
        addLayerNorm(expected, prefix + "encoder_attn_layer_norm", d);
        addFeedForward(expected, prefix, d, geometry.decoderFfnDim);
    }
    addLayerNorm(expected, "model.decoder.layer_norm", d);
    return expected;
}

}  // namespace Platform::ML::Whisper
