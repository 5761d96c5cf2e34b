/*
 * Reads the tensors of a layer's attention and feed-forward blocks out of a weight store and
 * converts their matrices for multiplication. A matrix starts out either int8 or as a span of
 * half-precision values. The two converters replace such a span with an int8 copy or with panels,
 * and both pass over a matrix that is already int8. Since a conversion gives up the span, it has
 * to come after any other use of those values.
 */
#include "Platform/ML/Whisper/LayerWeights.hpp"

namespace Platform::ML::Whisper {

Ops::WeightMatrix weightMatrix(ModelFiles::WeightStore& store, const std::string& name, std::int64_t rows,
                               std::int64_t columns) {
    Ops::WeightMatrix matrix;
    matrix.rows = rows;
    matrix.columns = columns;
    // Just one of `int8` and `halves` is set, and the converters below tell the two cases apart by
    // `int8` alone.
    if (auto rounded = store.int8(name, {rows, columns})) matrix.int8 = std::move(rounded);
    else matrix.halves = store.halves(name, {rows, columns});
    return matrix;
}

void roundToInt8(Ops::WeightMatrix& matrix, ModelFiles::WeightStore& store) {
    if (matrix.int8) return;
    matrix.int8 = Primitives::Int8Matrix::fromHalves(matrix.halves.data(), matrix.rows, matrix.columns);
    // Released only after the copy is made, as the conversion reads these very values; the span is
    // then emptied so that nothing reaches them again.
    store.release(std::as_bytes(matrix.halves));
    matrix.halves = {};
}

void layOutInPanels(Ops::WeightMatrix& matrix, ModelFiles::WeightStore& store) {
    // Panels are not tested for, so a matrix may be laid out only once: afterwards its span is
    // empty.
    if (matrix.int8) return;
    matrix.panels = Primitives::HalfPanels::fromRows(matrix.halves.data(), matrix.rows, matrix.columns);
    store.release(std::as_bytes(matrix.halves));
    matrix.halves = {};
}

AttentionWeights::AttentionWeights(ModelFiles::WeightStore& store, const std::string& prefix, const std::string& norm,
                                   std::int64_t width)
    : normGain(store.floats(norm + ".weight", {width})),
      normBias(store.floats(norm + ".bias", {width})),
      query(weightMatrix(store, prefix + ".q_proj.weight", width, width)),
      key(weightMatrix(store, prefix + ".k_proj.weight", width, width)),
      value(weightMatrix(store, prefix + ".v_proj.weight", width, width)),
      out(weightMatrix(store, prefix + ".out_proj.weight", width, width)),
      queryBias(store.floats(prefix + ".q_proj.bias", {width})),
      valueBias(store.floats(prefix + ".v_proj.bias", {width})),
      outBias(store.floats(prefix + ".out_proj.bias", {width})) {}

// Matrices are outputs × inputs, so fc1 has `hiddenWidth` rows and fc2 `width`. The prefix is
// joined without a dot, unlike in AttentionWeights, and must bring its own.
FeedForwardWeights::FeedForwardWeights(ModelFiles::WeightStore& store, const std::string& prefix, std::int64_t width,
                                       std::int64_t hiddenWidth)
    : normGain(store.floats(prefix + "final_layer_norm.weight", {width})),
      normBias(store.floats(prefix + "final_layer_norm.bias", {width})),
      fc1(weightMatrix(store, prefix + "fc1.weight", hiddenWidth, width)),
      fc2(weightMatrix(store, prefix + "fc2.weight", width, hiddenWidth)),
      fc1Bias(store.floats(prefix + "fc1.bias", {hiddenWidth})),
      fc2Bias(store.floats(prefix + "fc2.bias", {width})) {}

}  // namespace Platform::ML::Whisper
