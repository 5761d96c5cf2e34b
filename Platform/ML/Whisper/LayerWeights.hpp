#pragma once

#include <span>
#include <string>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Ops/WeightMatrix.hpp"

namespace Platform::ML::Whisper {

// The matrix of that name (rows × columns) as the weights file holds it: half precision, or int8.
Ops::WeightMatrix weightMatrix(ModelFiles::WeightStore& store, const std::string& name, std::int64_t rows,
                               std::int64_t columns);

// Rounds a half-precision matrix to int8 and releases its half-precision values; one already int8
// stays as it is.
void roundToInt8(Ops::WeightMatrix& matrix, ModelFiles::WeightStore& store);

// Lays a half-precision matrix out in panels for a decoder step's few rows and releases the stored
// values; an int8 one stays as it is.
void layOutInPanels(Ops::WeightMatrix& matrix, ModelFiles::WeightStore& store);

// The weights of one pre-norm attention block (`<prefix>` names its projections, `<norm>` its layer
// norm): matrices half precision as stored (until rounded to int8), vectors widened. The key projection has no bias.
struct AttentionWeights {
    // Throws ModelLoadError naming the weights file for a missing or misshapen tensor.
    AttentionWeights(ModelFiles::WeightStore& store, const std::string& prefix, const std::string& norm,
                     std::int64_t width);

    std::vector<float> normGain, normBias;
    Ops::WeightMatrix query, key, value, out;
    std::vector<float> queryBias, valueBias, outBias;
};

// The weights of one pre-norm feed-forward block under `<prefix>fc1`, `<prefix>fc2` and
// `<prefix>final_layer_norm`.
struct FeedForwardWeights {
    FeedForwardWeights(ModelFiles::WeightStore& store, const std::string& prefix, std::int64_t width,
                       std::int64_t hiddenWidth);

    std::vector<float> normGain, normBias;
    Ops::WeightMatrix fc1, fc2;
    std::vector<float> fc1Bias, fc2Bias;
};

}  // namespace Platform::ML::Whisper
