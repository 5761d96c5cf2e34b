/*
 * Produces the values of one tensor from the seed and the tensor's name. The name is hashed and
 * mixed into the seed to start a separate random stream, which is turned into approximately normal
 * values and scaled by the kind of tensor. The encoder's position table is computed from a formula
 * instead. A call keeps its generator state in a local variable, so it does not affect later
 * calls.
 */
#include "tools/ModelFolder/SeededWeights.hpp"

#include <cmath>
#include <string_view>

namespace tools::ModelFolder {

namespace {

using Platform::ML::Float16;

// The state moves on by a fixed step, and the shifts and multiplications scramble a copy of it.
// Unsigned arithmetic wraps on overflow, which the method relies on.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto character : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash between platforms.
        hash ^= static_cast<unsigned char>(character);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Irwin–Hall with four 16-bit uniforms taken from one 64-bit draw, scaled to unit variance: only exact
// integer and floating-point operations, so no libm differences can creep in.
double standardNormal(std::uint64_t& state) {
    const auto bits = splitmix64(state);
    std::uint64_t sum = 0;
    for (int part = 0; part < 4; ++part) sum += (bits >> (16 * part)) & 0xffff;
    constexpr double scale = 1.7320508075688772 / 65536.0;  // sqrt(3) / 2^16
    // The four parts average 131070 in sum, so adding 2 and taking away 131072 centres the result
    // on 0. The sum runs from 0 to 262140, which bounds the result to about 3.46 either way.
    return (static_cast<double>(sum) + 2.0 - 2.0 * 65536.0) * scale;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Each row holds sines in its first half and cosines in its second. With 4 channels the
// frequencies are 1 and 1/10000, so row 0 is 0, 0, 1, 1.
std::vector<Float16> sinusoids(std::int64_t length, std::int64_t channels) {
    std::vector<Float16> values(static_cast<std::size_t>(length * channels));
    const auto half = channels / 2;
    // With two channels half is 1, and the lower bound of 1 avoids a division by zero.
    const double increment = std::log(10000.0) / static_cast<double>(std::max<std::int64_t>(half - 1, 1));
    for (std::int64_t t = 0; t < length; ++t) {
        for (std::int64_t i = 0; i < half; ++i) {
            const double angle = static_cast<double>(t) * std::exp(-increment * static_cast<double>(i));
            values[static_cast<std::size_t>(t * channels + i)] = static_cast<Float16>(std::sin(angle));
            values[static_cast<std::size_t>(t * channels + half + i)] = static_cast<Float16>(std::cos(angle));
        }
    }
    return values;
}

}  // namespace

std::vector<Float16> SeededWeights::operator()(const Platform::ML::Whisper::ExpectedTensor& tensor) const {
    std::int64_t count = 1;
    for (const auto dimension : tensor.shape) count *= dimension;
    if (tensor.name == "model.encoder.embed_positions.weight") return sinusoids(tensor.shape[0], tensor.shape[1]);

    const bool layerNorm = tensor.name.find("layer_norm") != std::string::npos;
    // Layer-norm gains centre on 1 so that they start close to leaving their input's scale
    // unchanged. Layer-norm biases fail the suffix test and are drawn like the other tensors.
    const double mean = layerNorm && endsWith(tensor.name, ".weight") ? 1.0 : 0.0;
    const double deviation = layerNorm && endsWith(tensor.name, ".weight") ? 0.1 : 0.02;

    // Changing a tensor's name changes its values even when the seed stays the same.
    std::uint64_t state = seed_ ^ fnv1a(tensor.name);
    std::vector<Float16> values(static_cast<std::size_t>(count));
    for (auto& value : values) value = static_cast<Float16>(mean + deviation * standardNormal(state));
    return values;
}

}  // namespace tools::ModelFolder
