/*
 * Turns a half-precision mel spectrogram into encoder embeddings: two convolutions, added
 * positions, a stack of attention and feed-forward layers, a final normalisation and a transpose
 * to channel-major half floats. The constructor settles the form of each layer's matrices (int8,
 * bfloat16 panels, or stored halves widened at use) and releases the stored values it has
 * converted. predict() then drives convolve() and runLayer() over one EncoderScratch, whose x
 * carries the running sum from layer to layer while normed serves as both input and output of each
 * sub-block. Since the buffers are reused within a window, the order of the steps matters.
 */
#include "Platform/ML/Whisper/AudioEncoderModel.hpp"

#include <algorithm>

#include "Platform/ML/Ops/Attention.hpp"
#include "Platform/ML/Ops/BFloat16Attention.hpp"
#include "Platform/ML/Ops/Conv1d.hpp"
#include "Platform/ML/Ops/Gelu.hpp"
#include "Platform/ML/Ops/LayerNorm.hpp"
#include "Platform/ML/Ops/Linear.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

// Rows of a window taken through the feed-forward block at a time: its hidden activations are four
// times as wide as the model's. Four of the bfloat16 product's blocks of 96 rows, so that two or four
// threads share a slice evenly.
constexpr std::int64_t feedForwardRows = 384;

// Activations of one window and the widened matrices of the current product, reused between windows.
struct EncoderScratch {
    // The vectors start zeroed, and convolve() writes only the rows between the first and the last
    // of the padded buffers, so the padding rows stay zero from window to window. hidden holds a
    // single slice, not the whole window.
    explicit EncoderScratch(const WhisperGeometry& g)
        : paddedMel((melFrames + 2) * g.numMelBins),
          paddedConvolved((melFrames + 2) * g.dModel),
          x(g.maxSourcePositions * g.dModel),
          normed(g.maxSourcePositions * g.dModel),
          qkv(g.maxSourcePositions * 3 * g.dModel),
          attended(g.maxSourcePositions * g.dModel),
          hidden(std::min(feedForwardRows, g.maxSourcePositions) * g.encoderFfnDim) {}

    // Time-major signals with a zero row either side, as the convolutions take them.
    std::vector<float> paddedMel, paddedConvolved;
    // scores, weights and melRow start empty and are sized where they are used.
    std::vector<float> x, normed, qkv, attended, hidden, scores, weights, melRow;
    std::vector<std::uint16_t> rounded;  // activations rounded for bfloat16 products
    Primitives::Int8Activations quantized;  // activations rounded for int8 products
    Ops::BFloat16AttentionScratch attention;
};

namespace {

void append(std::vector<float>& to, const std::vector<float>& values) { to.insert(to.end(), values.begin(), values.end()); }

// The widened copy of one or more half-precision matrices, stacked, in `weights`.
const float* widened(std::vector<float>& weights, std::initializer_list<std::span<const Float16>> matrices) {
    // The result points into `weights`, so the next call on the same vector overwrites or moves
    // it: matrices needed at the same time must go into one call. Repeated calls reuse the
    // vector's capacity.
    std::size_t total = 0;
    for (const auto& matrix : matrices) total += matrix.size();
    weights.resize(total);
    auto* destination = weights.data();
    for (const auto& matrix : matrices) {
        Primitives::widen(matrix.data(), destination, static_cast<std::int64_t>(matrix.size()));
        destination += matrix.size();
    }
    return weights.data();
}

// The matrices converted for bfloat16 products, stacked; their stored values are let go, so that the
// weights are held once.
Primitives::BFloat16Panels bfloat16Matrix(std::initializer_list<Ops::WeightMatrix*> matrices, std::int64_t in,
                                          ModelFiles::WeightStore& store) {
    // The values are copied before the store releases them, and each span is then emptied so that
    // nothing reads through it later. The output count follows from the total: three 4x4 matrices
    // give 48 values, and with `in` 4 that is 48 / 4 = 12 outputs.
    std::vector<Float16> rows;
    for (auto* matrix : matrices) {
        rows.insert(rows.end(), matrix->halves.begin(), matrix->halves.end());
        store.release(std::as_bytes(matrix->halves));
        matrix->halves = {};
    }
    return Primitives::BFloat16Panels::fromTransposedHalves(rows.data(), static_cast<std::int64_t>(rows.size()) / in, in);
}

// A convolution's weights, tap-major; the stored ones are let go.
std::vector<Float16> tapMajorConvolution(ModelFiles::WeightStore& store, const std::string& name, std::int64_t out,
                                         std::int64_t in) {
    // `stored` is a view of the store's data, so the reordering must be finished before the
    // release.
    const auto stored = store.halves(name, {out, in, 3});
    auto weight = Ops::conv1dKernel3TapMajor(stored.data(), out, in);
    store.release(std::as_bytes(stored));
    return weight;
}

// The matrices in int8 (rounded here unless stored so), stacked; their other forms are let go.
Primitives::Int8Matrix int8Matrix(std::initializer_list<Ops::WeightMatrix*> matrices, ModelFiles::WeightStore& store) {
    // These pointers lead into the matrices' own int8 members, which is why those are reset in a
    // second loop, after stacked() has read all of them.
    std::vector<const Primitives::Int8Matrix*> parts;
    for (auto* matrix : matrices) {
        roundToInt8(*matrix, store);
        parts.push_back(&*matrix->int8);
    }
    auto stacked = Primitives::Int8Matrix::stacked(parts);
    for (auto* matrix : matrices) matrix->int8.reset();
    stacked.pack();
    return stacked;
}

// Overloads chosen by the matrix type alone, so that the templated runLayer() can serve both
// converted forms with the buffer its products need.
std::vector<std::uint16_t>& scratchFor(EncoderScratch& s, const Primitives::BFloat16Panels&) { return s.rounded; }
Primitives::Int8Activations& scratchFor(EncoderScratch& s, const Primitives::Int8Matrix&) { return s.quantized; }

// The residual connection. `delta` must be at least as long as `x`, whose length sets the loop.
void addInto(std::vector<float>& x, const std::vector<float>& delta) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += delta[i];
}

// Calls block(first, rows) over `positions` rows in slices of feedForwardRows.
template <class Block>
void inRowSlices(std::int64_t positions, Block block) {
    // The last slice takes what remains: 1000 positions give slices of 384, 384 and 232 rows,
    // starting at 0, 384 and 768. No slice exceeds the rows that the scratch's hidden buffer was
    // sized for.
    for (std::int64_t first = 0; first < positions; first += feedForwardRows)
        block(first, std::min(feedForwardRows, positions - first));
}

}  // namespace

AudioEncoderModel::AudioEncoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                     ProductPrecision precision, WeightPrecision weightPrecision)
    : store_(weightsFile), geometry_(geometry) {
    // A request for bfloat16 falls back to single precision where its products are unavailable.
    const bool bfloat16 = precision == ProductPrecision::bfloat16 && Primitives::bfloat16ProductsAvailable();
    const bool int8 = weightPrecision == WeightPrecision::int8;
    // Set apart from the weight form: a layer with int8 matrices still runs its attention in
    // bfloat16 when that was asked for and is available.
    attentionPrecision_ = bfloat16 ? ProductPrecision::bfloat16 : ProductPrecision::single;
    const auto d = geometry.dModel;
    const auto mels = geometry.numMelBins;
    conv1Weight_ = tapMajorConvolution(store_, "model.encoder.conv1.weight", d, mels);
    conv1Bias_ = store_.floats("model.encoder.conv1.bias", {d});
    conv2Weight_ = tapMajorConvolution(store_, "model.encoder.conv2.weight", d, d);
    conv2Bias_ = store_.floats("model.encoder.conv2.bias", {d});
    positions_ = store_.halves("model.encoder.embed_positions.weight", {geometry.maxSourcePositions, d});
    // The convolutions have no int8 form; they are either bfloat16 panels or halves widened in
    // convolve(). Whether bfloat16Convolutions_ is set is what convolve() tests, so the halves can
    // go once the panels exist.
    if (bfloat16) {
        bfloat16Convolutions_ =
            BFloat16Convolutions{Ops::conv1dKernel3Panels(conv1Weight_, d), Ops::conv1dKernel3Panels(conv2Weight_, d)};
        conv1Weight_ = std::vector<Float16>();  // assigning {} would keep the capacity
        conv2Weight_ = std::vector<Float16>();
    }
    for (std::int64_t index = 0; index < geometry.encoderLayers; ++index) {
        const auto prefix = encoderLayerPrefix(index);
        AttentionWeights self(store_, prefix + "self_attn", prefix + "self_attn_layer_norm", d);
        // One bias row for the stacked query, key and value product, in that order. The key
        // projection has no bias, so its part is zero: with d = 4, entries 0-3 are the query's,
        // 4-7 zero and 8-11 the value's.
        auto qkvBias = self.queryBias;
        qkvBias.resize(2 * d, 0.0f);
        append(qkvBias, self.valueBias);
        FeedForwardWeights feedForward(store_, prefix, d, geometry.encoderFfnDim);
        std::optional<BFloat16Layer> converted;
        std::optional<Int8Layer> rounded;
        // True when at least one of the given matrices is already int8 in the file. A single one
        // makes the whole layer int8, because runLayer() takes all of a layer's products in one
        // form.
        const auto stored = [](const auto&... matrices) { return (matrices.int8.has_value() || ...); };
        if (int8 || stored(self.query, self.key, self.value, self.out, feedForward.fc1, feedForward.fc2)) {
            // Int8 takes precedence over bfloat16 for the weight products. Query, key and value
            // are stacked so that one product yields all three.
            rounded = Int8Layer{int8Matrix({&self.query, &self.key, &self.value}, store_), int8Matrix({&self.out}, store_),
                                int8Matrix({&feedForward.fc1}, store_), int8Matrix({&feedForward.fc2}, store_)};
        } else if (bfloat16) {
            // The input width is d for all but fc2, which reads the wider hidden activations; a
            // wrong width would give a wrong output count.
            converted = BFloat16Layer{bfloat16Matrix({&self.query, &self.key, &self.value}, d, store_),
                                      bfloat16Matrix({&self.out}, d, store_), bfloat16Matrix({&feedForward.fc1}, d, store_),
                                      bfloat16Matrix({&feedForward.fc2}, geometry.encoderFfnDim, store_)};
        }
        // The moves come after the conversions, which empty the matrices inside self and
        // feedForward. At most one of the two optionals is set; with neither, the layer keeps its
        // halves and runLayer() widens them.
        layers_.push_back(
            {std::move(self), std::move(qkvBias), std::move(feedForward), std::move(converted), std::move(rounded)});
    }
    finalNormGain_ = store_.floats("model.encoder.layer_norm.weight", {d});
    finalNormBias_ = store_.floats("model.encoder.layer_norm.bias", {d});
}

// Defaulted here, where EncoderScratch is a complete type, as destroying a scratch object
// requires.
AudioEncoderModel::~AudioEncoderModel() = default;

// The two convolutions, time-major throughout, with the positions added, into scratch.x.
void AudioEncoderModel::convolve(const MultiArray& mel, EncoderScratch& s) const {
    const auto d = geometry_.dModel;
    const auto mels = geometry_.numMelBins;
    s.melRow.resize(melFrames);
    // The input is channel-major, the convolutions take time-major rows. Frame t goes to row t +
    // 1, past the leading zero row: with 80 bins, bin 2 of frame 0 lands at index 82.
    for (std::int64_t c = 0; c < mels; ++c) {
        Primitives::widen(mel.dataPointer<Float16>() + c * melFrames, s.melRow.data(), melFrames);
        for (std::int64_t t = 0; t < melFrames; ++t) s.paddedMel[(t + 1) * mels + c] = s.melRow[t];
    }
    // Skipping one row puts the first convolution's output between the zero rows of
    // paddedConvolved, so it is already padded as input for the second.
    auto* convolved = s.paddedConvolved.data() + d;
    if (bfloat16Convolutions_) {
        Ops::conv1dKernel3(s.paddedMel.data(), melFrames, 1, bfloat16Convolutions_->first, conv1Bias_.data(),
                           convolved, s.rounded);
    } else {
        Ops::conv1dKernel3(s.paddedMel.data(), melFrames, 1, widened(s.weights, {conv1Weight_}), mels,
                           conv1Bias_.data(), d, convolved);
    }
    Ops::gelu(convolved, melFrames * d);
    // The stride of 2 halves the number of frames, and the result goes straight into x, which has
    // a row per source position. Widening the second kernel may overwrite the first in s.weights,
    // which is no longer needed.
    if (bfloat16Convolutions_) {
        Ops::conv1dKernel3(s.paddedConvolved.data(), melFrames, 2, bfloat16Convolutions_->second, conv2Bias_.data(),
                           s.x.data(), s.rounded);
    } else {
        Ops::conv1dKernel3(s.paddedConvolved.data(), melFrames, 2, widened(s.weights, {conv2Weight_}), d,
                           conv2Bias_.data(), d, s.x.data());
    }
    Ops::gelu(s.x.data(), static_cast<std::int64_t>(s.x.size()));
    addPositions(s);
}

void AudioEncoderModel::addPositions(EncoderScratch& s) const {
    // The widened table must have as many values as x, one row of d per position.
    const auto* table = widened(s.weights, {positions_});
    for (std::size_t i = 0; i < s.x.size(); ++i) s.x[i] += table[i];
}

// Self-attention of scratch.qkv into scratch.attended.
void AudioEncoderModel::attend(EncoderScratch& s, ProductPrecision precision) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const Ops::AttentionShape shape{positions, positions, geometry_.encoderAttentionHeads,
                                    d / geometry_.encoderAttentionHeads};
    // Each row of qkv holds query, key and value side by side, hence the offsets 0, d and 2d with
    // a row step of 3d. With d = 8, the key of row 2 starts at 2 * 24 + 8 = 56.
    const auto* qkv = s.qkv.data();
    if (precision == ProductPrecision::bfloat16) {
        Ops::attentionBFloat16(shape, qkv, 3 * d, qkv + d, 3 * d, qkv + 2 * d, 3 * d, s.attended.data(), d, s.attention);
    } else {
        Ops::attention(shape, qkv, 3 * d, qkv + d, 3 * d, qkv + 2 * d, 3 * d, s.attended.data(), d, s.scores);
    }
}

// Runs a layer whose matrices were converted, int8 or bfloat16 alike; the halves of such a layer
// are empty and must not be read here.
template <class Matrices>
void AudioEncoderModel::runLayer(const Layer& layer, const Matrices& matrices, EncoderScratch& s) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto ffn = geometry_.encoderFfnDim;

    const auto& self = layer.self;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, self.normGain.data(), self.normBias.data());
    auto& scratch = scratchFor(s, matrices.qkv);
    Ops::linear(s.normed.data(), positions, matrices.qkv, layer.qkvBias.data(), s.qkv.data(), scratch);
    attend(s, attentionPrecision_);
    // normed can take this output because the qkv product has already consumed its old contents.
    Ops::linear(s.attended.data(), positions, matrices.out, self.outBias.data(), s.normed.data(), scratch);
    addInto(s.x, s.normed);

    const auto& block = layer.feedForward;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, block.normGain.data(), block.normBias.data());
    // Each slice writes its fc2 output over the normed rows that its fc1 product has just read.
    // Later slices read other rows, so none sees an overwritten input.
    inRowSlices(positions, [&](std::int64_t first, std::int64_t rows) {
        Ops::linear(s.normed.data() + first * d, rows, matrices.fc1, block.fc1Bias.data(), s.hidden.data(), scratch);
        Ops::gelu(s.hidden.data(), rows * ffn);
        Ops::linear(s.hidden.data(), rows, matrices.fc2, block.fc2Bias.data(), s.normed.data() + first * d, scratch);
    });
    addInto(s.x, s.normed);
}

// Picks the form the constructor left in the layer; the code after the two checks serves layers
// that still hold halves.
void AudioEncoderModel::runLayer(const Layer& layer, EncoderScratch& s) const {
    if (layer.int8) {
        runLayer(layer, *layer.int8, s);
        return;
    }
    if (layer.bfloat16) {
        runLayer(layer, *layer.bfloat16, s);
        return;
    }
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto ffn = geometry_.encoderFfnDim;

    const auto& self = layer.self;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, self.normGain.data(), self.normBias.data());
    // The stacking order must match qkvBias and the offsets in attend(): query, key, value.
    Ops::linear(s.normed.data(), positions, d, widened(s.weights, {self.query.halves, self.key.halves, self.value.halves}),
                layer.qkvBias.data(), 3 * d, s.qkv.data());
    attend(s, ProductPrecision::single);
    Ops::linear(s.attended.data(), positions, d, widened(s.weights, {self.out.halves}), self.outBias.data(), d,
                s.normed.data());
    addInto(s.x, s.normed);

    const auto& block = layer.feedForward;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, block.normGain.data(), block.normBias.data());
    // Both matrices are widened in one call because the slices alternate between them; a second
    // call would overwrite fc1. fc2 begins right after fc1's values.
    const auto* fc1 = widened(s.weights, {block.fc1.halves, block.fc2.halves});
    const auto* fc2 = fc1 + block.fc1.halves.size();
    inRowSlices(positions, [&](std::int64_t first, std::int64_t rows) {
        Ops::linear(s.normed.data() + first * d, rows, d, fc1, block.fc1Bias.data(), ffn, s.hidden.data());
        Ops::gelu(s.hidden.data(), rows * ffn);
        Ops::linear(s.hidden.data(), rows, ffn, fc2, block.fc2Bias.data(), d, s.normed.data() + first * d);
    });
    addInto(s.x, s.normed);
}

FeatureMap AudioEncoderModel::predict(const FeatureMap& inputs) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    // The model itself stays unchanged during a prediction; the activations live in this scratch,
    // made for the model's geometry when a new one is needed.
    const auto scratch = scratch_.take([this] { return std::make_unique<EncoderScratch>(geometry_); });
    const auto& mel = inputs.at("melspectrogram_features");
    convolve(mel, *scratch);
    for (const auto& layer : layers_) runLayer(layer, *scratch);
    Ops::layerNorm(scratch->x.data(), scratch->x.data(), positions, d, finalNormGain_.data(), finalNormBias_.data());

    auto& channels = scratch->normed;  // free after the last layer
    // Transposes time-major x to channel-major: with 1500 positions, channel 2 at position 5 goes
    // to index 2 * 1500 + 5 = 3005.
    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t c = 0; c < d; ++c) channels[c * positions + t] = scratch->x[t * d + c];
    }
    // The contents may start uninitialised because narrow() fills all d * positions elements.
    MultiArray embeds({1, d, 1, positions}, MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Primitives::narrow(channels.data(), embeds.mutableDataPointer<Float16>(), d * positions);
    return {{"encoder_output_embeds", std::move(embeds)}};
}

}  // namespace Platform::ML::Whisper
