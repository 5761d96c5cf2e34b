#include "Platform/ML/Whisper/LayerWeights.hpp"

namespace Platform::ML::Whisper {

AttentionWeights::AttentionWeights(ModelFiles::WeightStore& store, const std::string& prefix, const std::string& norm,
                                   std::int64_t width)
    : normGain(store.floats(norm + ".weight", {width})),
      normBias(store.floats(norm + ".bias", {width})),
      query(store.halves(prefix + ".q_proj.weight", {width, width})),
      key(store.halves(prefix + ".k_proj.weight", {width, width})),
      value(store.halves(prefix + ".v_proj.weight", {width, width})),
      out(store.halves(prefix + ".out_proj.weight", {width, width})),
      queryBias(store.floats(prefix + ".q_proj.bias", {width})),
      valueBias(store.floats(prefix + ".v_proj.bias", {width})),
      outBias(store.floats(prefix + ".out_proj.bias", {width})) {}

FeedForwardWeights::FeedForwardWeights(ModelFiles::WeightStore& store, const std::string& prefix, std::int64_t width,
                                       std::int64_t hiddenWidth)
    : normGain(store.floats(prefix + "final_layer_norm.weight", {width})),
      normBias(store.floats(prefix + "final_layer_norm.bias", {width})),
      fc1(store.halves(prefix + "fc1.weight", {hiddenWidth, width})),
      fc2(store.halves(prefix + "fc2.weight", {width, hiddenWidth})),
      fc1Bias(store.floats(prefix + "fc1.bias", {hiddenWidth})),
      fc2Bias(store.floats(prefix + "fc2.bias", {width})) {}

}  // namespace Platform::ML::Whisper
