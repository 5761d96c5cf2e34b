/*
 * Turns one fixed-length window of audio into normalised log-mel features, using dense matrix
 * products instead of an FFT. The constructor prepares the window, a table of cosines and sines
 * and the filter bank, which `predict` only reads. There the windowed frames times the table give
 * the spectrum, its squared magnitudes give the power, and the filter bank times the power gives
 * the mel energies. These are scaled logarithmically relative to the window's largest value and
 * narrowed to half precision.
 */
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

// Frames of the signal padded by reflection at both ends, each multiplied by the window.
std::vector<float> windowedFrames(const float* audio, const std::vector<float>& window) {
    // Starting half a transform early centres frame t on sample t · hopLength.
    constexpr std::int64_t pad = fftLength / 2;
    const auto sample = [audio](std::int64_t index) {
        // The edge sample is not repeated: index −1 reads sample 1, and index windowSamples reads
        // windowSamples − 2. One fold is enough because the overhang is much shorter than the
        // signal.
        if (index < 0) index = -index;
        if (index >= windowSamples) index = 2 * (windowSamples - 1) - index;
        return audio[index];
    };
    std::vector<float> frames(melFrames * fftLength);
    for (std::int64_t t = 0; t < melFrames; ++t) {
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
    const auto frames = windowedFrames(inputs.at("audio").dataPointer<float>(), window_);

    std::vector<float> spectrum(melFrames * 2 * frequencyBins);
    Primitives::gemm(Transpose::no, Transpose::no, melFrames, 2 * frequencyBins, fftLength, 1.0f, frames.data(),
                     fftLength, fourierBasis_.data(), 2 * frequencyBins, 0.0f, spectrum.data(), 2 * frequencyBins);
    std::vector<float> power(melFrames * frequencyBins);
    for (std::int64_t i = 0; i < melFrames * frequencyBins; ++i) {
        power[i] = spectrum[2 * i] * spectrum[2 * i] + spectrum[2 * i + 1] * spectrum[2 * i + 1];
    }

    // mel[m][t] = Σ_k filters[m][k] · power[t][k]: already in the output's bins × frames layout.
    std::vector<float> mel(melBins_ * melFrames);
    Primitives::gemm(Transpose::no, Transpose::yes, melBins_, melFrames, frequencyBins, 1.0f, filters_.data(),
                     frequencyBins, power.data(), frequencyBins, 0.0f, mel.data(), melFrames);
    float largest = -std::numeric_limits<float>::infinity();
    for (auto& value : mel) {
        // The floor keeps the logarithm of silence finite, at −10.
        value = std::log10(std::max(value, 1e-10f));
        largest = std::max(largest, value);
    }
    // Needs a second pass, since the floor depends on the maximum of the whole window. With a
    // maximum of 2, values end up between (−6 + 4) / 4 = −0.5 and 1.5; a silent window is −1.5
    // throughout.
    for (auto& value : mel) value = (std::max(value, largest - 8.0f) + 4.0f) / 4.0f;

    MultiArray features({1, melBins_, 1, melFrames}, MultiArrayDataType::float16, MultiArray::Contents::uninitialised);
    Primitives::narrow(mel.data(), features.mutableDataPointer<Float16>(), static_cast<std::int64_t>(mel.size()));
    return {{"melspectrogram_features", std::move(features)}};
}

}  // namespace Platform::ML::Whisper
