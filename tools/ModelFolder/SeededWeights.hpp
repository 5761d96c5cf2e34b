#pragma once

#include <cstdint>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/Whisper/WhisperTensorNames.hpp"

namespace tools::ModelFolder {

// Random weights for a Whisper model that are the same bit for bit on every build and machine: the
// generator and the normal approximation use integer and exact floating-point arithmetic only. Each
// tensor's values depend on the seed and the tensor's name alone, not on the order of generation.
//
// Scales follow a freshly initialised transformer so that activations stay in a sane range:
// matrices and biases ~ N(0, 0.02²), layer-norm gains ~ 1 + N(0, 0.1²), encoder positions sinusoidal
// as in the published model.
class SeededWeights {
public:
    explicit SeededWeights(std::uint64_t seed) : seed_(seed) {}

    std::vector<Platform::ML::Float16> operator()(const Platform::ML::Whisper::ExpectedTensor& tensor) const;

private:
    std::uint64_t seed_;
};

}  // namespace tools::ModelFolder
