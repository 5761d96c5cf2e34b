#pragma once

#include <string>
#include <string_view>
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

// Whether a folder of int8 weights holds this tensor rounded to int8: the matrices of the encoder's
// layers and every matrix a decoder step reads, the token embeddings included. The convolutions, the
// position tables and the decoder's cross-attention key and value projections (used once per window)
// stay as they are.
bool roundedInInt8Folders(std::string_view name);

}  // namespace Platform::ML::Whisper
