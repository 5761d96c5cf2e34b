#pragma once

#include <span>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelConfiguration.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Ops/WeightMatrix.hpp"
#include "Platform/ML/Whisper/LayerWeights.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

// The text decoder's weights. The matrices stay half precision (in the mapping where possible): a step
// reads them through the widening matrix-vector kernel, and the cross-attention key and value
// projections, used once per encoder output in a GEMM, are widened just for that. With int8 weights
// every matrix a step reads (the token embeddings too) is rounded to int8 at load and its
// half-precision pages released; the cross-attention key and value projections stay as stored.
struct DecoderWeights {
    struct Layer {
        AttentionWeights self;
        AttentionWeights cross;
        FeedForwardWeights feedForward;
    };

    // Throws ModelLoadError naming the weights file for a missing or misshapen tensor. The spans
    // point into `store`, which must outlive the weights.
    DecoderWeights(ModelFiles::WeightStore& store, const WhisperGeometry& geometry,
                   WeightPrecision precision = WeightPrecision::asStored);

    WhisperGeometry geometry;
    Ops::WeightMatrix tokens;            // vocabulary × d, also the output projection
    std::span<const Float16> positions;  // max_target_positions × d
    std::vector<Layer> layers;
    std::vector<float> finalNormGain, finalNormBias;
};

}  // namespace Platform::ML::Whisper
