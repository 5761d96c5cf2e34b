#include "Platform/ML/Whisper/DecoderWeights.hpp"

#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

DecoderWeights::DecoderWeights(ModelFiles::WeightStore& store, const WhisperGeometry& geometry)
    : geometry(geometry) {
    const auto d = geometry.dModel;
    tokens = store.halves("model.decoder.embed_tokens.weight", {geometry.vocabSize, d});
    positions = store.halves("model.decoder.embed_positions.weight", {geometry.maxTargetPositions, d});
    for (std::int64_t index = 0; index < geometry.decoderLayers; ++index) {
        const auto prefix = decoderLayerPrefix(index);
        layers.push_back({AttentionWeights(store, prefix + "self_attn", prefix + "self_attn_layer_norm", d),
                          AttentionWeights(store, prefix + "encoder_attn", prefix + "encoder_attn_layer_norm", d),
                          FeedForwardWeights(store, prefix, d, geometry.decoderFfnDim)});
    }
    finalNormGain = store.floats("model.decoder.layer_norm.weight", {d});
    finalNormBias = store.floats("model.decoder.layer_norm.bias", {d});
}

}  // namespace Platform::ML::Whisper
