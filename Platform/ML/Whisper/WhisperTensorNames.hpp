#pragma once

#include <string>
#include <vector>

#include "Platform/ML/MultiArray.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

// A tensor that a model folder or checkpoint must hold, by name and shape.
struct ExpectedTensor {
    std::string name;
    MultiArray::Shape shape;
};

// Checkpoint tensor names, as in the Hugging Face Whisper checkpoints.
std::string encoderLayerPrefix(std::int64_t layer);
std::string decoderLayerPrefix(std::int64_t layer);

// Every tensor the encoder (model.encoder.*) or decoder (model.decoder.*) reads, with its shape.
std::vector<ExpectedTensor> encoderTensors(const WhisperGeometry& geometry);
std::vector<ExpectedTensor> decoderTensors(const WhisperGeometry& geometry);

}  // namespace Platform::ML::Whisper
