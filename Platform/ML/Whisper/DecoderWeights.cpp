#include "Platform/ML/Whisper/DecoderWeights.hpp"

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

namespace {

// Packed for the step's few rows where the processor can.
void roundToPackedInt8(Ops::WeightMatrix& matrix, ModelFiles::WeightStore& store) {
    roundToInt8(matrix, store);
    matrix.int8->pack();
}

}  // namespace

DecoderWeights::DecoderWeights(ModelFiles::WeightStore& store, const WhisperGeometry& geometry,
                               WeightPrecision precision)
    : geometry(geometry) {
    const auto d = geometry.dModel;
    tokens = weightMatrix(store, "model.decoder.embed_tokens.weight", geometry.vocabSize, d);
    positions = store.halves("model.decoder.embed_positions.weight", {geometry.maxTargetPositions, d});
    for (std::int64_t index = 0; index < geometry.decoderLayers; ++index) {
        const auto prefix = decoderLayerPrefix(index);
        layers.push_back({AttentionWeights(store, prefix + "self_attn", prefix + "self_attn_layer_norm", d),
                          AttentionWeights(store, prefix + "encoder_attn", prefix + "encoder_attn_layer_norm", d),
                          FeedForwardWeights(store, prefix, d, geometry.decoderFfnDim)});
    }
    finalNormGain = store.floats("model.decoder.layer_norm.weight", {d});
    finalNormBias = store.floats("model.decoder.layer_norm.bias", {d});
    for (const auto& layer : layers) {
        // Projected once per window by products that read half precision.
        if (layer.cross.key.int8 || layer.cross.value.int8) {
            throw ModelLoadError(store.path(), "the cross-attention key and value projections must not be int8");
        }
    }
    // Every matrix a step multiplies: the cross-attention keys and values are projected once per window
    // by products of their own.
    const auto prepare = precision == WeightPrecision::int8 ? roundToPackedInt8 : layOutInPanels;
    prepare(tokens, store);
    for (auto& [self, cross, feedForward] : layers) {
        for (auto* matrix : {&self.query, &self.key, &self.value, &self.out, &cross.query, &cross.out,
                             &feedForward.fc1, &feedForward.fc2}) {
            prepare(*matrix, store);
        }
    }
}

}  // namespace Platform::ML::Whisper
