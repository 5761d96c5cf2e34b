#include "Platform/ML/Whisper/DecoderWeights.hpp"

#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

DecoderWeights::DecoderWeights(ModelFiles::WeightStore& store, const WhisperGeometry& geometry)
    : geometry(geometry) {
    const auto d = geometry.dModel;
    const auto ffn = geometry.decoderFfnDim;
    tokens = store.halves("model.decoder.embed_tokens.weight", {geometry.vocabSize, d});
    positions = store.halves("model.decoder.embed_positions.weight", {geometry.maxTargetPositions, d});
    for (std::int64_t index = 0; index < geometry.decoderLayers; ++index) {
        const auto prefix = decoderLayerPrefix(index);
        const auto floats = [&](const std::string& name, const MultiArray::Shape& shape) {
            return store.floats(prefix + name, shape);
        };
        const auto halves = [&](const std::string& name, const MultiArray::Shape& shape) {
            return store.halves(prefix + name, shape);
        };
        Layer layer;
        layer.selfNormGain = floats("self_attn_layer_norm.weight", {d});
        layer.selfNormBias = floats("self_attn_layer_norm.bias", {d});
        layer.selfQuery = halves("self_attn.q_proj.weight", {d, d});
        layer.selfQueryBias = floats("self_attn.q_proj.bias", {d});
        layer.selfKey = halves("self_attn.k_proj.weight", {d, d});
        layer.selfValue = halves("self_attn.v_proj.weight", {d, d});
        layer.selfValueBias = floats("self_attn.v_proj.bias", {d});
        layer.selfOut = halves("self_attn.out_proj.weight", {d, d});
        layer.selfOutBias = floats("self_attn.out_proj.bias", {d});
        layer.crossNormGain = floats("encoder_attn_layer_norm.weight", {d});
        layer.crossNormBias = floats("encoder_attn_layer_norm.bias", {d});
        layer.crossQuery = halves("encoder_attn.q_proj.weight", {d, d});
        layer.crossQueryBias = floats("encoder_attn.q_proj.bias", {d});
        layer.crossKey = halves("encoder_attn.k_proj.weight", {d, d});
        layer.crossValue = halves("encoder_attn.v_proj.weight", {d, d});
        layer.crossValueBias = floats("encoder_attn.v_proj.bias", {d});
        layer.crossOut = halves("encoder_attn.out_proj.weight", {d, d});
        layer.crossOutBias = floats("encoder_attn.out_proj.bias", {d});
        layer.ffnNormGain = floats("final_layer_norm.weight", {d});
        layer.ffnNormBias = floats("final_layer_norm.bias", {d});
        layer.fc1 = halves("fc1.weight", {ffn, d});
        layer.fc1Bias = floats("fc1.bias", {ffn});
        layer.fc2 = halves("fc2.weight", {d, ffn});
        layer.fc2Bias = floats("fc2.bias", {d});
        layers.push_back(std::move(layer));
    }
    finalNormGain = store.floats("model.decoder.layer_norm.weight", {d});
    finalNormBias = store.floats("model.decoder.layer_norm.bias", {d});
}

}  // namespace Platform::ML::Whisper
