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
    // Precision of the encoder's products and the decoder's projections of the encoder output. bfloat16
    // speeds them up where the processor has AVX512-BF16 (elsewhere they are single precision anyway),
    // but is less exact; hence not the default.
    Platform::ML::ProductPrecision encoderProductPrecision = Platform::ML::ProductPrecision::single;
    // The encoder's and decoder's matrices: as the folder stores them, or rounded to int8 at load.
    Platform::ML::WeightPrecision weightPrecision = Platform::ML::WeightPrecision::asStored;

    friend bool operator==(const ModelComputeOptions&, const ModelComputeOptions&) = default;
};

}  // namespace Sablon
