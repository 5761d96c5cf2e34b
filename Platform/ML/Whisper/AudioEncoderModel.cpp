#include "Platform/ML/Whisper/AudioEncoderModel.hpp"

#include "Platform/ML/Ops/Attention.hpp"
#include "Platform/ML/Ops/BFloat16Attention.hpp"
#include "Platform/ML/Ops/Conv1d.hpp"
#include "Platform/ML/Ops/Gelu.hpp"
#include "Platform/ML/Ops/LayerNorm.hpp"
#include "Platform/ML/Ops/Linear.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace Platform::ML::Whisper {

// Activations of one window and the widened matrix of the current product, reused between windows.
struct EncoderScratch {
    explicit EncoderScratch(const WhisperGeometry& g)
        : mel(g.numMelBins * melFrames),
          convolved(g.dModel * melFrames),
          channels(g.dModel * g.maxSourcePositions),
          x(g.maxSourcePositions * g.dModel),
          normed(g.maxSourcePositions * g.dModel),
          qkv(g.maxSourcePositions * 3 * g.dModel),
          attended(g.maxSourcePositions * g.dModel),
          hidden(g.maxSourcePositions * g.encoderFfnDim) {}

    std::vector<float> mel, convolved, channels, x, normed, qkv, attended, hidden, scores, columns, weights;
    std::vector<std::uint16_t> rounded;  // activations rounded for bfloat16 products
    std::vector<float> paddedMel, paddedConvolved;  // time-major, a zero row either side
    Ops::BFloat16AttentionScratch attention;
};

namespace {

void append(std::vector<float>& to, const std::vector<float>& values) { to.insert(to.end(), values.begin(), values.end()); }

// The widened copy of one or more half-precision matrices, stacked, in `weights`.
const float* widened(std::vector<float>& weights, std::initializer_list<std::span<const Float16>> matrices) {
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

Primitives::BFloat16Panels bfloat16Matrix(std::initializer_list<std::span<const Float16>> matrices, std::int64_t in) {
    std::vector<Float16> stacked;
    for (const auto& matrix : matrices) stacked.insert(stacked.end(), matrix.begin(), matrix.end());
    return Primitives::BFloat16Panels::fromTransposedHalves(stacked.data(), static_cast<std::int64_t>(stacked.size()) / in,
                                                            in);
}

void addInto(std::vector<float>& x, const std::vector<float>& delta) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += delta[i];
}

}  // namespace

AudioEncoderModel::AudioEncoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                     ProductPrecision precision)
    : store_(weightsFile), geometry_(geometry) {
    const bool bfloat16 = precision == ProductPrecision::bfloat16 && Primitives::bfloat16ProductsAvailable();
    const auto d = geometry.dModel;
    conv1Weight_ = store_.halves("model.encoder.conv1.weight", {d, geometry.numMelBins, 3});
    conv1Bias_ = store_.floats("model.encoder.conv1.bias", {d});
    conv2Weight_ = store_.halves("model.encoder.conv2.weight", {d, d, 3});
    conv2Bias_ = store_.floats("model.encoder.conv2.bias", {d});
    positions_ = store_.halves("model.encoder.embed_positions.weight", {geometry.maxSourcePositions, d});
    if (bfloat16) {
        bfloat16Convolutions_ = BFloat16Convolutions{
            Ops::conv1dKernel3Panels(conv1Weight_.data(), d, geometry.numMelBins),
            Ops::conv1dKernel3Panels(conv2Weight_.data(), d, d)};
    }
    for (std::int64_t index = 0; index < geometry.encoderLayers; ++index) {
        const auto prefix = encoderLayerPrefix(index);
        AttentionWeights self(store_, prefix + "self_attn", prefix + "self_attn_layer_norm", d);
        auto qkvBias = self.queryBias;
        qkvBias.resize(2 * d, 0.0f);
        append(qkvBias, self.valueBias);
        FeedForwardWeights feedForward(store_, prefix, d, geometry.encoderFfnDim);
        std::optional<BFloat16Layer> converted;
        if (bfloat16) {
            converted = BFloat16Layer{bfloat16Matrix({self.query, self.key, self.value}, d), bfloat16Matrix({self.out}, d),
                                      bfloat16Matrix({feedForward.fc1}, d),
                                      bfloat16Matrix({feedForward.fc2}, geometry.encoderFfnDim)};
        }
        layers_.push_back({std::move(self), std::move(qkvBias), std::move(feedForward), std::move(converted)});
    }
    finalNormGain_ = store_.floats("model.encoder.layer_norm.weight", {d});
    finalNormBias_ = store_.floats("model.encoder.layer_norm.bias", {d});
}

AudioEncoderModel::~AudioEncoderModel() = default;

// The two convolutions, then time-major rows with the positions added, into scratch.x.
void AudioEncoderModel::convolve(const MultiArray& mel, EncoderScratch& s) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    Primitives::widen(mel.dataPointer<Float16>(), s.mel.data(), mel.count());
    Ops::conv1dKernel3(s.mel.data(), geometry_.numMelBins, melFrames, 1, widened(s.weights, {conv1Weight_}),
                       conv1Bias_.data(), d, s.convolved.data(), s.columns);
    Ops::gelu(s.convolved.data(), static_cast<std::int64_t>(s.convolved.size()));
    Ops::conv1dKernel3(s.convolved.data(), d, melFrames, 2, widened(s.weights, {conv2Weight_}), conv2Bias_.data(), d,
                       s.channels.data(), s.columns);
    Ops::gelu(s.channels.data(), static_cast<std::int64_t>(s.channels.size()));
    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t c = 0; c < d; ++c) s.x[t * d + c] = s.channels[c * positions + t];
    }
    addPositions(s);
}

// The same with bfloat16 products, time-major throughout, into scratch.x.
void AudioEncoderModel::convolve(const MultiArray& mel, const BFloat16Convolutions& weights, EncoderScratch& s) const {
    const auto d = geometry_.dModel;
    const auto mels = geometry_.numMelBins;
    Primitives::widen(mel.dataPointer<Float16>(), s.mel.data(), mel.count());
    s.paddedMel.assign(static_cast<std::size_t>((melFrames + 2) * mels), 0.0f);
    for (std::int64_t c = 0; c < mels; ++c) {
        for (std::int64_t t = 0; t < melFrames; ++t) s.paddedMel[(t + 1) * mels + c] = s.mel[c * melFrames + t];
    }
    s.paddedConvolved.assign(static_cast<std::size_t>((melFrames + 2) * d), 0.0f);
    auto* convolved = s.paddedConvolved.data() + d;
    Ops::conv1dKernel3(s.paddedMel.data(), melFrames, 1, weights.first, conv1Bias_.data(), convolved, s.rounded);
    Ops::gelu(convolved, melFrames * d);
    Ops::conv1dKernel3(s.paddedConvolved.data(), melFrames, 2, weights.second, conv2Bias_.data(), s.x.data(),
                       s.rounded);
    Ops::gelu(s.x.data(), static_cast<std::int64_t>(s.x.size()));
    addPositions(s);
}

void AudioEncoderModel::addPositions(EncoderScratch& s) const {
    const auto* table = widened(s.weights, {positions_});
    for (std::size_t i = 0; i < s.x.size(); ++i) s.x[i] += table[i];
}

// Self-attention of scratch.qkv into scratch.attended.
void AudioEncoderModel::attend(EncoderScratch& s, ProductPrecision precision) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const Ops::AttentionShape shape{positions, positions, geometry_.encoderAttentionHeads,
                                    d / geometry_.encoderAttentionHeads};
    const auto* qkv = s.qkv.data();
    if (precision == ProductPrecision::bfloat16) {
        Ops::attentionBFloat16(shape, qkv, 3 * d, qkv + d, 3 * d, qkv + 2 * d, 3 * d, s.attended.data(), d, s.attention);
    } else {
        Ops::attention(shape, qkv, 3 * d, qkv + d, 3 * d, qkv + 2 * d, 3 * d, s.attended.data(), d, s.scores);
    }
}

void AudioEncoderModel::runLayer(const Layer& layer, const BFloat16Layer& matrices, EncoderScratch& s) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto ffn = geometry_.encoderFfnDim;

    const auto& self = layer.self;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, self.normGain.data(), self.normBias.data());
    Ops::linear(s.normed.data(), positions, matrices.qkv, layer.qkvBias.data(), s.qkv.data(), s.rounded);
    attend(s, ProductPrecision::bfloat16);
    Ops::linear(s.attended.data(), positions, matrices.out, self.outBias.data(), s.normed.data(), s.rounded);
    addInto(s.x, s.normed);

    const auto& block = layer.feedForward;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, block.normGain.data(), block.normBias.data());
    Ops::linear(s.normed.data(), positions, matrices.fc1, block.fc1Bias.data(), s.hidden.data(), s.rounded);
    Ops::gelu(s.hidden.data(), positions * ffn);
    Ops::linear(s.hidden.data(), positions, matrices.fc2, block.fc2Bias.data(), s.normed.data(), s.rounded);
    addInto(s.x, s.normed);
}

void AudioEncoderModel::runLayer(const Layer& layer, EncoderScratch& s) const {
    if (layer.bfloat16) {
        runLayer(layer, *layer.bfloat16, s);
        return;
    }
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto ffn = geometry_.encoderFfnDim;

    const auto& self = layer.self;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, self.normGain.data(), self.normBias.data());
    Ops::linear(s.normed.data(), positions, d, widened(s.weights, {self.query, self.key, self.value}),
                layer.qkvBias.data(), 3 * d, s.qkv.data());
    attend(s, ProductPrecision::single);
    Ops::linear(s.attended.data(), positions, d, widened(s.weights, {self.out}), self.outBias.data(), d,
                s.normed.data());
    addInto(s.x, s.normed);

    const auto& block = layer.feedForward;
    Ops::layerNorm(s.x.data(), s.normed.data(), positions, d, block.normGain.data(), block.normBias.data());
    Ops::linear(s.normed.data(), positions, d, widened(s.weights, {block.fc1}), block.fc1Bias.data(), ffn,
                s.hidden.data());
    Ops::gelu(s.hidden.data(), positions * ffn);
    Ops::linear(s.hidden.data(), positions, ffn, widened(s.weights, {block.fc2}), block.fc2Bias.data(), d,
                s.normed.data());
    addInto(s.x, s.normed);
}

FeatureMap AudioEncoderModel::predict(const FeatureMap& inputs) const {
    const auto d = geometry_.dModel;
    const auto positions = geometry_.maxSourcePositions;
    const auto scratch = scratch_.take([this] { return std::make_unique<EncoderScratch>(geometry_); });
    const auto& mel = inputs.at("melspectrogram_features");
    if (bfloat16Convolutions_) {
        convolve(mel, *bfloat16Convolutions_, *scratch);
    } else {
        convolve(mel, *scratch);
    }
    for (const auto& layer : layers_) runLayer(layer, *scratch);
    Ops::layerNorm(scratch->x.data(), scratch->x.data(), positions, d, finalNormGain_.data(), finalNormBias_.data());

    auto& channels = scratch->channels;
    for (std::int64_t t = 0; t < positions; ++t) {
        for (std::int64_t c = 0; c < d; ++c) channels[c * positions + t] = scratch->x[t * d + c];
    }
    MultiArray embeds({1, d, 1, positions}, MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Primitives::narrow(channels.data(), embeds.mutableDataPointer<Float16>(), d * positions);
    return {{"encoder_output_embeds", std::move(embeds)}};
}

}  // namespace Platform::ML::Whisper
