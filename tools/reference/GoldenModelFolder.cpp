/*
 * Writes a small Whisper model folder with reproducible weights for the golden tests. The
 * tokenizer is read first, because its vocabulary size replaces the one in the named geometry and
 * its end token picks the row that the eager-end variant changes. The folder writer then asks a
 * callback for each tensor's values. That callback draws them from the seeded maker and applies
 * the scaling before handing them over.
 */
#include "tools/reference/GoldenModelFolder.hpp"

#include <string_view>

#include "Sablon/ModelConversion/ModelFolderWriter.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/SeededWeights.hpp"

namespace tools::Reference {

namespace {

using Platform::ML::Float16;
using Platform::ML::Whisper::ExpectedTensor;

// Query weights and biases grow together, so the whole query projection grows by the same factor.
// Names must match the tensor names of the model folder exactly, since one that does not match is
// left unscaled without an error.
bool sharpened(std::string_view name) {
    const auto endsWith = [&](std::string_view suffix) { return name.ends_with(suffix); };
    return endsWith("q_proj.weight") || endsWith("q_proj.bias") || endsWith("k_proj.weight") ||
           name == "model.decoder.embed_tokens.weight" || name == "model.decoder.embed_positions.weight";
}

// The matrix is stored row by row, so row 3 of width 32 covers elements 96 to 127. The row must
// lie inside the matrix, as nothing here checks it.
void scaleRow(std::vector<Float16>& matrix, std::int64_t row, std::int64_t width, float scale) {
    const auto begin = matrix.begin() + row * width;
    for (auto value = begin; value != begin + width; ++value) *value = static_cast<Float16>(static_cast<float>(*value) * scale);
}

}  // namespace

Platform::ML::Whisper::WhisperGeometry goldenGeometry() { return *ModelFolder::namedGeometry("test-32"); }

Platform::ML::Whisper::AlignmentHeads goldenAlignmentHeads() { return {{0, 1}, {1, 0}}; }

std::vector<std::filesystem::path> makeGoldenModelFolder(const std::filesystem::path& folder,
                                                         const std::filesystem::path& tokenizerDirectory,
                                                         GoldenVariant variant) {
    const auto tokenizer = Sablon::ModelConversion::TokenizerFacts::read(tokenizerDirectory);
    Sablon::ModelConversion::ModelFolderContents contents;
    contents.geometry = goldenGeometry();
    contents.geometry.vocabSize = tokenizer.vocabularySize;
    contents.prompt = tokenizer.prompt;
    contents.alignmentHeads = goldenAlignmentHeads();
    contents.tokenizerDirectory = tokenizerDirectory;
    const ModelFolder::SeededWeights weights(goldenSeed);
    return Sablon::ModelConversion::writeModelFolder(folder, contents, [&](const ExpectedTensor& tensor) -> Sablon::ModelConversion::TensorData {
        auto values = weights(tensor);
        if (sharpened(tensor.name)) {
            for (auto& value : values) value = static_cast<Float16>(static_cast<float>(value) * 8.0f);
        }
        if (variant == GoldenVariant::eagerEnd && tensor.name == "model.decoder.embed_tokens.weight") {
            // This comes on top of the factor 8 above, so the end token's row ends up 8 × 4 = 32
            // times its seeded values.
            scaleRow(values, tokenizer.endOfText, tensor.shape.back(), eagerEndScale);
        }
        return values;
    });
}

}  // namespace tools::Reference
