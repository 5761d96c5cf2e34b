#pragma once

#include <optional>

#include "Platform/ML/ComputeUnits.hpp"
#include "Platform/ML/ModelConfiguration.hpp"

namespace Sablon {

// The compute units chosen for each model. The runtime here runs every choice on the CPU; the choice
// is kept and reported.
struct ModelComputeOptions {
    using ComputeUnits = Platform::ML::ComputeUnits;

    // The encoder's default on current systems.
    static constexpr ComputeUnits defaultAudioEncoderCompute = ComputeUnits::cpuAndNeuralEngine;

    ModelComputeOptions(ComputeUnits mel = ComputeUnits::cpuAndGPU,
                        std::optional<ComputeUnits> audioEncoder = std::nullopt,
                        ComputeUnits textDecoder = ComputeUnits::cpuAndNeuralEngine,
                        ComputeUnits prefill = ComputeUnits::cpuOnly)
        : melCompute(mel),
          audioEncoderCompute(audioEncoder.value_or(defaultAudioEncoderCompute)),
          textDecoderCompute(textDecoder),
          prefillCompute(prefill) {}

    ComputeUnits melCompute;
    ComputeUnits audioEncoderCompute;
    ComputeUnits textDecoderCompute;
    ComputeUnits prefillCompute;
    // What the command lines and the helper compute with unless asked for full precision: bfloat16
    // products where the processor has them, which on the project's speech set cost 0.0 to 0.3 points
    // of word error rate for less than half the processor time of a short file. int8 weights cost up to
    // 0.7 points (tiny), so they stay a choice.
    static ModelComputeOptions measuredDefault() {
        ModelComputeOptions options;
        options.encoderProductPrecision = Platform::ML::ProductPrecision::bfloat16;
        return options;
    }

    // Precision of the encoder's products and the decoder's projections of the encoder output. bfloat16
    // speeds them up where the processor has AVX512-BF16 (elsewhere they are single precision anyway),
    // but is less exact; hence not the library's default, which computes as the reference does.
    Platform::ML::ProductPrecision encoderProductPrecision = Platform::ML::ProductPrecision::single;
    // The encoder's and decoder's matrices: as the folder stores them, or rounded to int8 at load.
    Platform::ML::WeightPrecision weightPrecision = Platform::ML::WeightPrecision::asStored;

    friend bool operator==(const ModelComputeOptions&, const ModelComputeOptions&) = default;
};

}  // namespace Sablon
