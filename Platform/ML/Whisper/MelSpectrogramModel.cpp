#include "Platform/ML/Whisper/MelSpectrogramModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/ML/Primitives/Gemm.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

namespace {

using Primitives::Transpose;

// A real signal's spectrum is symmetric, so the bins from 0 to half the transform length, both
// included, hold all of it: 201 for 400 samples.
constexpr std::int64_t frequencyBins = fftLength / 2 + 1;
constexpr double sampleRate = 16000.0;

// Linear below 1000 Hz, logarithmic above. Both branches give 1000 / (200 / 3) = 15 at the joint,
// so the scale has no jump; 6400 Hz lies 27 steps further, at 42.
double hertzToMel(double hertz) {
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    if (hertz < logStart) return hertz / linearStep;
    return logStart / linearStep + std::log(hertz / logStart) / logStep;
}

// Inverse of `hertzToMel`, so the constants of both must change together: 42 mel is 27 steps past
// 15 and gives 1000 · 6.4 = 6400 Hz again.
double melToHertz(double mel) {
    constexpr double linearStep = 200.0 / 3.0;
    constexpr double logStart = 1000.0;
    const double logStep = std::log(6.4) / 27.0;
    const double logStartMel = logStart / linearStep;
    if (mel < logStartMel) return mel * linearStep;
    return logStart * std::exp(logStep * (mel - logStartMel));
}

std::vector<float> periodicHann() {
    std::vector<float> window(fftLength);
    for (std::int64_t n = 0; n < fftLength; ++n) {
        // Dividing by the length, not the length less one, makes the window periodic: it is 0 at n
        // = 0, 1 in the middle, and its last sample equals sample 1 instead of being 0.
        window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / fftLength));
    }
    return window;
}

std::vector<float> fourierBasis() {
    std::vector<float> basis(fftLength * 2 * frequencyBins);
    for (std::int64_t n = 0; n < fftLength; ++n) {
        for (std::int64_t k = 0; k < frequencyBins; ++k) {
            // k·n mod N keeps the angle small, so the table is exact to float precision.
            const double angle = 2.0 * std::numbers::pi * static_cast<double>((k * n) % fftLength) / fftLength;
            // Row n holds what sample n adds to each bin, so a frame as a row vector times this
            // table yields real and imaginary parts side by side, at 2k and 2k + 1.
            basis[n * 2 * frequencyBins + 2 * k] = static_cast<float>(std::cos(angle));
            basis[n * 2 * frequencyBins + 2 * k + 1] = static_cast<float>(-std::sin(angle));
        }
    }
    return basis;
}

constexpr std::int64_t pad = fftLength / 2;

// Frames are transformed in blocks of this many. A short utterance's window is mostly the zeros it is
// padded with, and a frame of zeros has exactly zero power: only the blocks up to the last sound are
// computed, and a block's products are the same however many blocks there are.
constexpr std::int64_t frameBlock = 100;
static_assert(melFrames % frameBlock == 0);

// The frames up to the last one that windows a sample other than zero, in whole blocks.
std::int64_t framesToTransform(const float* audio) {
    auto last = windowSamples - 1;
    while (last >= 0 && audio[last] == 0.0f) --last;
    if (last < 0) return 0;
    // Frame t windows samples t·hop − pad to t·hop + pad − 1, reflected at the window's ends.
    const auto frames = std::min(melFrames, (last + pad) / hopLength + 1);
    return (frames + frameBlock - 1) / frameBlock * frameBlock;
}

// The first `count` frames of the signal padded by reflection at both ends, each multiplied by the window.
std::vector<float> windowedFrames(const float* audio, std::int64_t count, const std::vector<float>& window) {
    const auto sample = [audio](std::int64_t index) {
        if (index < 0) index = -index;
        if (index >= windowSamples) index = 2 * (windowSamples - 1) - index;
        return audio[index];
    };
    std::vector<float> frames(count * fftLength);
    for (std::int64_t t = 0; t < count; ++t) {
        for (std::int64_t n = 0; n < fftLength; ++n) {
            frames[t * fftLength + n] = sample(t * hopLength + n - pad) * window[n];
        }
    }
    return frames;
}

}  // namespace

std::vector<float> melFilterBank(std::int64_t melBins) {
    const double lowest = hertzToMel(0.0);
    const double highest = hertzToMel(sampleRate / 2.0);
    std::vector<double> edges(melBins + 2);
    // Points equally spaced in mel. Filter m rises from point m to m + 1 and falls to m + 2, so
    // neighbouring filters overlap, and two extra points are needed for the outer ends.
    for (std::int64_t i = 0; i < melBins + 2; ++i) {
        edges[i] = melToHertz(lowest + (highest - lowest) * static_cast<double>(i) / static_cast<double>(melBins + 1));
    }
    std::vector<float> filters(melBins * frequencyBins, 0.0f);
    for (std::int64_t m = 0; m < melBins; ++m) {
        // A triangle of this height over its base in hertz has area 1, so wide high-frequency
        // filters do not outweigh narrow ones.
        const double normalisation = 2.0 / (edges[m + 2] - edges[m]);
        for (std::int64_t k = 0; k < frequencyBins; ++k) {
            const double frequency = sampleRate / 2.0 * static_cast<double>(k) / static_cast<double>(frequencyBins - 1);
            const double rising = (frequency - edges[m]) / (edges[m + 1] - edges[m]);
            const double falling = (edges[m + 2] - frequency) / (edges[m + 2] - edges[m + 1]);
            // Outside the triangle one of the slopes is negative, which the clamp turns into 0.
            filters[m * frequencyBins + k] = static_cast<float>(std::max(0.0, std::min(rising, falling)) * normalisation);
        }
    }
    return filters;
}

MelSpectrogramModel::MelSpectrogramModel(std::int64_t melBins)
    : melBins_(melBins), window_(periodicHann()), fourierBasis_(fourierBasis()), filters_(melFilterBank(melBins)) {}

FeatureMap MelSpectrogramModel::predict(const FeatureMap& inputs) const {
    const auto* audio = inputs.at("audio").dataPointer<float>();
    const auto count = framesToTransform(audio);
    const auto frames = windowedFrames(audio, count, window_);

    std::vector<float> spectrum(count * 2 * frequencyBins);
    std::vector<float> power(count * frequencyBins);
    // mel[m][t] = Σ_k filters[m][k] · power[t][k]: already in the output's bins × frames layout; the
    // frames of zeros not transformed keep their zero.
    std::vector<float> mel(melBins_ * melFrames, 0.0f);
    for (std::int64_t first = 0; first < count; first += frameBlock) {
        Primitives::gemm(Transpose::no, Transpose::no, frameBlock, 2 * frequencyBins, fftLength, 1.0f,
                         frames.data() + first * fftLength, fftLength, fourierBasis_.data(), 2 * frequencyBins, 0.0f,
                         spectrum.data() + first * 2 * frequencyBins, 2 * frequencyBins);
        for (auto i = first * frequencyBins; i < (first + frameBlock) * frequencyBins; ++i) {
            power[i] = spectrum[2 * i] * spectrum[2 * i] + spectrum[2 * i + 1] * spectrum[2 * i + 1];
        }
        Primitives::gemm(Transpose::no, Transpose::yes, melBins_, frameBlock, frequencyBins, 1.0f, filters_.data(),
                         frequencyBins, power.data() + first * frequencyBins, frequencyBins, 0.0f, mel.data() + first,
                         melFrames);
    }
    float largest = -std::numeric_limits<float>::infinity();
    for (auto& value : mel) {
        value = std::log10(std::max(value, 1e-10f));
        largest = std::max(largest, value);
    }
    for (auto& value : mel) value = (std::max(value, largest - 8.0f) + 4.0f) / 4.0f;

    MultiArray features({1, melBins_, 1, melFrames}, MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Primitives::narrow(mel.data(), features.mutableDataPointer<Float16>(), static_cast<std::int64_t>(mel.size()));
    return {{"melspectrogram_features", std::move(features)}};
}

}  // namespace Platform::ML::Whisper
