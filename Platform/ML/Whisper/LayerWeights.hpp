#pragma once

#include <span>
#include <string>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"

namespace Platform::ML::Whisper {

// The weights of one pre-norm attention block (`<prefix>` names its projections, `<norm>` its layer
// norm): matrices half precision as stored, vectors widened. The key projection has no bias.
struct AttentionWeights {
    // Throws ModelLoadError naming the weights file for a missing or misshapen tensor.
    AttentionWeights(ModelFiles::WeightStore& store, const std::string& prefix, const std::string& norm,
                     std::int64_t width);

    std::vector<float> normGain, normBias;
    std::span<const Float16> query, key, value, out;
    std::vector<float> queryBias, valueBias, outBias;
};

// The weights of one pre-norm feed-forward block under `<prefix>fc1`, `<prefix>fc2` and
// `<prefix>final_layer_norm`.
struct FeedForwardWeights {
    FeedForwardWeights(ModelFiles::WeightStore& store, const std::string& prefix, std::int64_t width,
                       std::int64_t hiddenWidth);

    std::vector<float> normGain, normBias;
    std::span<const Float16> fc1, fc2;
    std::vector<float> fc1Bias, fc2Bias;
};

}  // namespace Platform::ML::Whisper
