/*
 * Computes the encoder and decoder of a Whisper model in plain double precision loops, as a
 * reference to compare a faster implementation with. Weights come by name from a model directory's
 * weights.safetensors and are widened to double. Both passes chain the same helpers: normalise,
 * attend, add to the running state, then feed forward, layer by layer. The decoder handles all
 * tokens in one causal pass and also keeps each layer's keys and values and the averaged
 * cross-attention of chosen heads. Sizes are taken from the tensors and are not checked, so inputs
 * must fit the model.
 */
#include "Platform/ML/Support/WhisperReference.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"

namespace Platform::ML::Testing {

namespace {

using Matrix = WhisperReference::Matrix;
using Vector = std::vector<double>;

// Looks tensors up by name and converts them anew on each call, so nothing is cached between
// layers.
class Tensors {
public:
    explicit Tensors(const std::filesystem::path& directory) : file_(directory / "weights.safetensors") {}

    // Expects F16 or F32 data. A name that is not in the file makes value() throw, so a misspelt
    // tensor ends the computation instead of giving zeros.
    Vector flat(const std::string& name) const {
        const auto& entry = file_.find(name).value().get();
        Vector values;
        if (entry.dtype == "F16") {
            std::vector<Float16> halves(entry.bytes.size() / 2);
            // Copied rather than cast, since the bytes in the file need not be aligned for the
            // element type.
            std::memcpy(halves.data(), entry.bytes.data(), entry.bytes.size());
            values.assign(halves.begin(), halves.end());
        } else {
            std::vector<float> floats(entry.bytes.size() / 4);
            std::memcpy(floats.data(), entry.bytes.data(), entry.bytes.size());
            values.assign(floats.begin(), floats.end());
        }
        return values;
    }

    // The first axis gives the rows and all the others are flattened into columns: a [64, 80, 3]
    // tensor would become 64 rows of 240. The first axis must not be zero, as it is the divisor.
    Matrix matrix(const std::string& name) const {
        const auto& entry = file_.find(name).value().get();
        const auto values = flat(name);
        const auto columns = static_cast<std::size_t>(values.size() / entry.shape[0]);
        Matrix rows(entry.shape[0]);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r].assign(values.begin() + r * columns, values.begin() + (r + 1) * columns);
        return rows;
    }

private:
    ModelFiles::SafetensorsFile file_;
};

// x · Wᵀ + b for every row of x.
Matrix linear(const Matrix& x, const Matrix& weight, const Vector* bias) {
    // A weight row belongs to one output and its columns to the inputs, so the output is as wide
    // as the weight has rows. A null bias counts as zero.
    Matrix y(x.size(), Vector(weight.size()));
    for (std::size_t r = 0; r < x.size(); ++r) {
        for (std::size_t o = 0; o < weight.size(); ++o) {
            double sum = bias ? (*bias)[o] : 0.0;
            for (std::size_t i = 0; i < x[r].size(); ++i) sum += x[r][i] * weight[o][i];
            y[r][o] = sum;
        }
    }
    return y;
}

// Normalises each row on its own, with the variance divided by the row size, not by one less. The
// row {1, 3} has mean 2 and variance 1 and becomes about {-1, 1} before gain and bias. The 1e-5
// under the root keeps a constant row from dividing by zero; it comes out as the bias.
Matrix layerNorm(const Matrix& x, const Vector& gain, const Vector& bias) {
    Matrix y = x;
    for (auto& row : y) {
        double mean = 0.0, variance = 0.0;
        for (const auto value : row) mean += value;
        mean /= static_cast<double>(row.size());
        for (const auto value : row) variance += (value - mean) * (value - mean);
        variance /= static_cast<double>(row.size());
        // Mean and variance are complete before this loop, which overwrites the row they were
        // taken from.
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = (row[i] - mean) / std::sqrt(variance + 1e-5) * gain[i] + bias[i];
    }
    return y;
}

// The exact form with erf; the tanh approximation would give slightly different numbers.
double gelu(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

void add(Matrix& x, const Matrix& delta) {
    for (std::size_t r = 0; r < x.size(); ++r) {
        for (std::size_t i = 0; i < x[r].size(); ++i) x[r][i] += delta[r][i];
    }
}

// The output has the heads side by side in each row, before the output projection. Each row of
// weights sums to 1.
struct AttentionResult {
    Matrix out;
    std::vector<Matrix> weights;  // head → query × key
};

// Scaled dot-product attention; with `causal`, query i sees keys 0…i.
AttentionResult attention(const Matrix& q, const Matrix& k, const Matrix& v, std::size_t heads, bool causal) {
    const auto width = q[0].size();
    // The heads must divide the width evenly: a width of 10 with 4 heads would give 2 columns a
    // head and leave the last two at zero.
    const auto headDim = width / heads;
    AttentionResult result{Matrix(q.size(), Vector(width)), std::vector<Matrix>(heads)};
    for (std::size_t h = 0; h < heads; ++h) {
        // Starts at zero so that keys hidden by the causal mask keep a weight of exactly zero.
        result.weights[h].assign(q.size(), Vector(k.size(), 0.0));
        for (std::size_t i = 0; i < q.size(); ++i) {
            // The causal case needs at least as many keys as queries, which holds for
            // self-attention, where both come from the same rows.
            const auto visible = causal ? i + 1 : k.size();
            auto& weights = result.weights[h][i];
            double largest = -1e300;
            for (std::size_t j = 0; j < visible; ++j) {
                double score = 0.0;
                // Each head works on its own slice of columns; with 32 columns a head, head 1
                // covers 32 to 63.
                for (std::size_t c = h * headDim; c < (h + 1) * headDim; ++c) score += q[i][c] * k[j][c];
                weights[j] = score / std::sqrt(static_cast<double>(headDim));
                largest = std::max(largest, weights[j]);
            }
            double sum = 0.0;
            // Subtracting the largest score makes the greatest exponential 1, so nothing
            // overflows, and the common factor cancels in the division below. Scores of 1000 and
            // 999 become 1 and 0.368, then 0.731 and 0.269.
            for (std::size_t j = 0; j < visible; ++j) sum += weights[j] = std::exp(weights[j] - largest);
            for (std::size_t j = 0; j < visible; ++j) weights[j] /= sum;
            for (std::size_t c = h * headDim; c < (h + 1) * headDim; ++c) {
                double value = 0.0;
                for (std::size_t j = 0; j < visible; ++j) value += weights[j] * v[j][c];
                result.out[i][c] = value;
            }
        }
    }
    return result;
}

// Everything one attention block needs, for self-attention and cross-attention alike. There is no
// bias for the keys, which is why callers pass a null one for them. The norm has its own name
// because its tensors do not sit under the attention prefix.
struct AttentionWeights {
    Matrix query, key, value, out;
    Vector queryBias, valueBias, outBias, normGain, normBias;

    AttentionWeights(const Tensors& tensors, const std::string& prefix, const std::string& norm)
        : query(tensors.matrix(prefix + ".q_proj.weight")),
          key(tensors.matrix(prefix + ".k_proj.weight")),
          value(tensors.matrix(prefix + ".v_proj.weight")),
          out(tensors.matrix(prefix + ".out_proj.weight")),
          queryBias(tensors.flat(prefix + ".q_proj.bias")),
          valueBias(tensors.flat(prefix + ".v_proj.bias")),
          outBias(tensors.flat(prefix + ".out_proj.bias")),
          normGain(tensors.flat(norm + ".weight")),
          normBias(tensors.flat(norm + ".bias")) {}
};

// Adds its result to x in place. layerNorm works on a copy, so x still holds the unnormalised
// state when the sum is made. The prefix must end with a dot.
void feedForward(const Tensors& tensors, const std::string& prefix, Matrix& x) {
    const auto fc1Bias = tensors.flat(prefix + "fc1.bias");
    const auto fc2Bias = tensors.flat(prefix + "fc2.bias");
    auto hidden = linear(layerNorm(x, tensors.flat(prefix + "final_layer_norm.weight"),
                                   tensors.flat(prefix + "final_layer_norm.bias")),
                         tensors.matrix(prefix + "fc1.weight"), &fc1Bias);
    for (auto& row : hidden) {
        for (auto& value : row) value = gelu(value);
    }
    add(x, linear(hidden, tensors.matrix(prefix + "fc2.weight"), &fc2Bias));
}

// conv1d, kernel 3, padding 1; input channels × length, weight flat out × in × 3.
Matrix convolve(const Matrix& input, const Vector& weight, const Vector& bias, std::size_t stride) {
    const auto channels = input.size();
    const auto length = input[0].size();
    // Padding of one on both sides with a kernel of three gives the length divided by the stride,
    // rounded up: 3000 stays 3000 at stride 1 and becomes 1500 at stride 2. An empty input would
    // wrap around in the unsigned subtraction.
    const auto outLength = (length - 1) / stride + 1;
    Matrix output(bias.size(), Vector(outLength));
    for (std::size_t o = 0; o < bias.size(); ++o) {
        for (std::size_t t = 0; t < outLength; ++t) {
            double sum = bias[o];
            for (std::size_t c = 0; c < channels; ++c) {
                for (std::size_t k = 0; k < 3; ++k) {
                    // Signed, because the first kernel step at t = 0 lands on -1, which an
                    // unsigned type would turn into a huge index.
                    const auto position = static_cast<std::int64_t>(t * stride + k) - 1;
                    // Skipping a position outside the input has the same effect as padding with
                    // zeros.
                    if (position < 0 || position >= static_cast<std::int64_t>(length)) continue;
                    // With 80 input channels, output 1, channel 2 and kernel step 0 read weight (1
                    // · 80 + 2) · 3 = 246.
                    sum += weight[(o * channels + c) * 3 + k] * input[c][position];
                }
            }
            // The activation is applied here, so callers must not apply it again.
            output[o][t] = gelu(sum);
        }
    }
    return output;
}

}  // namespace

// Takes mel as channels × time and returns time × width. The second convolution halves the time
// axis, so 3000 frames give 1500 rows, and the position table needs at least that many.
Matrix WhisperReference::encode(const std::filesystem::path& encoderDirectory, Layout layout, const Matrix& mel) {
    const Tensors tensors(encoderDirectory);
    const auto first = convolve(mel, tensors.flat("model.encoder.conv1.weight"), tensors.flat("model.encoder.conv1.bias"), 1);
    const auto second = convolve(first, tensors.flat("model.encoder.conv2.weight"), tensors.flat("model.encoder.conv2.bias"), 2);
    const auto positions = tensors.matrix("model.encoder.embed_positions.weight");
    Matrix x(second[0].size(), Vector(second.size()));
    for (std::size_t t = 0; t < x.size(); ++t) {
        // Turns channels × time into time × channels, the row layout that the attention helpers
        // expect, while adding the positions.
        for (std::size_t c = 0; c < second.size(); ++c) x[t][c] = second[c][t] + positions[t][c];
    }
    const auto heads = static_cast<std::size_t>(layout.heads);
    for (int layer = 0; layer < layout.layers; ++layer) {
        const auto prefix = "model.encoder.layers." + std::to_string(layer) + ".";
        const AttentionWeights self(tensors, prefix + "self_attn", prefix + "self_attn_layer_norm");
        const auto normed = layerNorm(x, self.normGain, self.normBias);
        const auto attended = attention(linear(normed, self.query, &self.queryBias), linear(normed, self.key, nullptr),
                                        linear(normed, self.value, &self.valueBias), heads, false);
        // Attention reads the normalised copy, but its result is added to the unnormalised x; the
        // order matters for matching the model.
        add(x, linear(attended.out, self.out, &self.outBias));
        feedForward(tensors, prefix, x);
    }
    return layerNorm(x, tensors.flat("model.encoder.layer_norm.weight"), tensors.flat("model.encoder.layer_norm.bias"));
}

// Runs the whole token sequence at once. The causal mask keeps row i independent of later tokens,
// so its logits and its keys and values can be compared with those of a step-by-step decoder at
// position i.
WhisperReference::DecoderPass WhisperReference::decode(const std::filesystem::path& decoderDirectory, Layout layout,
                                                       const std::vector<std::int64_t>& tokens,
                                                       const Matrix& encoderOutput,
                                                       const std::vector<std::pair<int, int>>& alignmentHeads) {
    const Tensors tensors(decoderDirectory);
    const auto embeddings = tensors.matrix("model.decoder.embed_tokens.weight");
    const auto positions = tensors.matrix("model.decoder.embed_positions.weight");
    Matrix x(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Token ids index the table directly and must lie within the vocabulary; likewise there
        // must be a position row for each token.
        x[i] = embeddings[tokens[i]];
        for (std::size_t c = 0; c < x[i].size(); ++c) x[i][c] += positions[i][c];
    }
    const auto heads = static_cast<std::size_t>(layout.heads);
    DecoderPass pass;
    pass.alignment.assign(tokens.size(), Vector(encoderOutput.size(), 0.0));
    for (int layer = 0; layer < layout.layers; ++layer) {
        const auto prefix = "model.decoder.layers." + std::to_string(layer) + ".";
        const AttentionWeights self(tensors, prefix + "self_attn", prefix + "self_attn_layer_norm");
        auto normed = layerNorm(x, self.normGain, self.normBias);
        // Kept per layer at full width, before the split into heads, with one row per token. The
        // attention below reads the entries just pushed.
        pass.keys.push_back(linear(normed, self.key, nullptr));
        pass.values.push_back(linear(normed, self.value, &self.valueBias));
        const auto attended = attention(linear(normed, self.query, &self.queryBias), pass.keys.back(), pass.values.back(),
                                        heads, true);
        add(x, linear(attended.out, self.out, &self.outBias));

        const AttentionWeights cross(tensors, prefix + "encoder_attn", prefix + "encoder_attn_layer_norm");
        normed = layerNorm(x, cross.normGain, cross.normBias);
        // Queries come from the tokens, keys and values from the encoder, so the weights are
        // tokens × encoder rows and need no mask.
        const auto crossed = attention(linear(normed, cross.query, &cross.queryBias), linear(encoderOutput, cross.key, nullptr),
                                       linear(encoderOutput, cross.value, &cross.valueBias), heads, false);
        for (const auto& [headLayer, head] : alignmentHeads) {
            if (headLayer != layer) continue;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                for (std::size_t t = 0; t < encoderOutput.size(); ++t) {
                    // Divides by the number of heads across all layers, so the sum becomes their
                    // mean only after the last layer: four heads add a quarter each. With no heads
                    // listed, the alignment stays zero.
                    pass.alignment[i][t] += crossed.weights[head][i][t] / static_cast<double>(alignmentHeads.size());
                }
            }
        }
        add(x, linear(crossed.out, cross.out, &cross.outBias));
        feedForward(tensors, prefix, x);
    }
    // The token embedding table serves again as the output projection, so each logit is the dot
    // product of the normalised state with one token's embedding.
    pass.logits = linear(layerNorm(x, tensors.flat("model.decoder.layer_norm.weight"), tensors.flat("model.decoder.layer_norm.bias")),
                         embeddings, nullptr);
    return pass;
}

}  // namespace Platform::ML::Testing
