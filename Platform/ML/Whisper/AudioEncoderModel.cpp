#include "Platform/ML/Whisper/AudioEncoderModel.hpp"

#include "Platform/ML/Ops/Attention.hpp"
#include "Platform/ML/Ops/Conv1d.hpp"
#include "Platform/ML/Ops/Gelu.hpp"
#include "Platform/ML/Ops/LayerNorm.hpp"
#include "Platform/ML/Ops/Linear.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

struct EncoderWorkspace {
    std::vector<float> normed, qkv, attended, hidden, scores, columns;
};

namespace {

void append(std::vector<float>& to, const std::vector<float>& values) { to.insert(to.end(), values.begin(), values.end()); }

}  // namespace

AudioEncoderModel::AudioEncoderModel(ModelFiles::WeightStore& weights, const WhisperGeometry& geometry)
    : geometry_(geometry) {
    const auto d = geometry.dModel;
    const auto ffn = geometry.encoderFfnDim;
    conv1Weight_ = weights.floats("model.encoder.conv1.weight", {d, geometry.numMelBins, 3});
    conv1Bias_ = weights.floats("model.encoder.conv1.bias", {d});
    conv2Weight_ = weights.floats("model.encoder.conv2.weight", {d, d, 3});
    conv2Bias_ = weights.floats("model.encoder.conv2.bias", {d});
    positions_ = weights.floats("model.encoder.embed_positions.weight", {geometry.maxSourcePositions, d});
    for (std::int64_t index = 0; index < geometry.encoderLayers; ++index) {
        const auto prefix = encoderLayerPrefix(index);
        const auto tensor = [&](const std::string& name, const MultiArray::Shape& shape) {
            return weights.floats(prefix + name, shape);
        };
        Layer layer;
        layer.attentionNormGain = tensor("self_attn_layer_norm.weight", {d});
        layer.attentionNormBias = tensor("self_attn_layer_norm.bias", {d});
        layer.qkvWeight = tensor("self_attn.q_proj.weight", {d, d});
        append(layer.qkvWeight, tensor("self_attn.k_proj.weight", {d, d}));
        append(layer.qkvWeight, tensor("self_attn.v_proj.weight", {d, d}));
        layer.qkvBias = tensor("self_attn.q_proj.bias", {d});
        layer.qkvBias.resize(2 * d, 0.0f);  // the key projection has no bias
        append(layer.qkvBias, tensor("self_attn.v_proj.bias", {d}));
        layer.outWeight = tensor("self_attn.out_proj.weight", {d, d});
        layer.outBias = tensor("self_attn.out_proj.bias", {d});
        layer.ffnNormGain = tensor("final_layer_norm.weight", {d});
        layer.ffnNormBias = tensor("final_layer_norm.bias", {d});
        layer.fc1Weight = tensor("fc1.weight", {ffn, d});
        layer.fc1Bias = tensor("fc1.bias", {ffn});
        layer.fc2Weight = tensor("fc2.weight", {d, ffn});
        layer.fc2Bias = tensor("fc2.bias", {d});
        layers_.push_back(std::move(layer));
    }
    finalNormGain_ = weights.floats("model.encoder.layer_norm.weight", {d});
    finalNormBias_ = weights.floats("model.encoder.layer_norm.bias", {d});
}

void AudioEncoderModel::runLayer(const Layer& layer, std::vector<float>& x, EncoderWorkspace& workspace) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto ffn = geometry_.encoderFfnDim;

    Ops::layerNorm(x.data(), workspace.normed.data(), positions, d, layer.attentionNormGain.data(),
                   layer.attentionNormBias.data());
    Ops::linear(workspace.normed.data(), positions, d, layer.qkvWeight.data(), layer.qkvBias.data(), 3 * d,
                workspace.qkv.data());
    const Ops::AttentionShape shape{positions, positions, geometry_.encoderAttentionHeads,
                                    d / geometry_.encoderAttentionHeads};
    const auto* qkv = workspace.qkv.data();
    Ops::attention(shape, qkv, 3 * d, qkv + d, 3 * d, qkv + 2 * d, 3 * d, workspace.attended.data(), d,
                   workspace.scores);
    Ops::linear(workspace.attended.data(), positions, d, layer.outWeight.data(), layer.outBias.data(), d,
                workspace.normed.data());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += workspace.normed[i];

    Ops::layerNorm(x.data(), workspace.normed.data(), positions, d, layer.ffnNormGain.data(), layer.ffnNormBias.data());
    Ops::linear(workspace.normed.data(), positions, d, layer.fc1Weight.data(), layer.fc1Bias.data(), ffn,
                workspace.hidden.data());
    Ops::gelu(workspace.hidden.data(), positions * ffn);
    Ops::linear(workspace.hidden.data(), positions, ffn, layer.fc2Weight.data(), layer.fc2Bias.data(), d,
                workspace.normed.data());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += workspace.normed[i];
}

FeatureMap AudioEncoderModel::predict(const FeatureMap& inputs) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto& mel = inputs.at("melspectrogram_features");

    std::vector<float> melValues(static_cast<std::size_t>(mel.count()));
    Primitives::widen(mel.dataPointer<Float16>(), melValues.data(), mel.count());
    EncoderWorkspace workspace;
    std::vector<float> convolved(d * melFrames);
    Ops::conv1dKernel3(melValues.data(), geometry_.numMelBins, melFrames, 1, conv1Weight_.data(), conv1Bias_.data(), d,
                       convolved.data(), workspace.columns);
    Ops::gelu(convolved.data(), static_cast<std::int64_t>(convolved.size()));
    std::vector<float> channels(d * positions);
    Ops::conv1dKernel3(convolved.data(), d, melFrames, 2, conv2Weight_.data(), conv2Bias_.data(), d, channels.data(),
                       workspace.columns);
    Ops::gelu(channels.data(), static_cast<std::int64_t>(channels.size()));

    // Channels × time to time × channels, plus the positions.
    std::vector<float> x(positions * d);
    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t c = 0; c < d; ++c) x[t * d + c] = channels[c * positions + t] + positions_[t * d + c];
    }

    workspace.normed.resize(positions * d);
    workspace.qkv.resize(positions * 3 * d);
    workspace.attended.resize(positions * d);
    workspace.hidden.resize(positions * geometry_.encoderFfnDim);
    for (const auto& layer : layers_) runLayer(layer, x, workspace);
    Ops::layerNorm(x.data(), x.data(), positions, d, finalNormGain_.data(), finalNormBias_.data());

    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t c = 0; c < d; ++c) channels[c * positions + t] = x[t * d + c];
    }
    MultiArray embeds({1, d, 1, positions}, MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Primitives::narrow(channels.data(), embeds.mutableDataPointer<Float16>(), d * positions);
    return {{"encoder_output_embeds", std::move(embeds)}};
}

}  // namespace Platform::ML::Whisper
