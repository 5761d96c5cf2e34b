/*
 * Builds a model folder from random weights, for a geometry that can be looked up by name.
 * makeRandomModelFolder reads the tokenizer first, since the vocabulary size and prompt come from
 * it, fills in the contents and hands them to writeModelFolder with a callback. That callback
 * generates each tensor it is asked for from the seed and lets adjustTensor change the values
 * before they are returned.
 */
#include "tools/ModelFolder/RandomModelFolder.hpp"

#include <charconv>

#include "Sablon/ModelConversion/ModelFolderWriter.hpp"
#include "Sablon/ModelConversion/TokenizerFacts.hpp"
#include "tools/ModelFolder/SeededWeights.hpp"

namespace tools::ModelFolder {

namespace {

using Platform::ML::Whisper::AlignmentHeads;
using Platform::ML::Whisper::WhisperGeometry;

WhisperGeometry symmetric(std::int64_t mels, std::int64_t width, std::int64_t layers, std::int64_t heads) {
    WhisperGeometry geometry;
    geometry.numMelBins = mels;
    geometry.dModel = width;
    geometry.encoderLayers = geometry.decoderLayers = layers;
    geometry.encoderAttentionHeads = geometry.decoderAttentionHeads = heads;
    // The feed-forward layers are four times the width: 384 gives 1536.
    geometry.encoderFfnDim = geometry.decoderFfnDim = 4 * width;
    return geometry;
}

AlignmentHeads defaultAlignmentHeads(const WhisperGeometry& geometry) {
    AlignmentHeads heads;
    // Integer division finds the middle: 4 layers of 6 heads give (2, 0), (2, 5), (3, 0) and (3,
    // 5); with 5 layers it starts at 2.
    for (auto layer = geometry.decoderLayers / 2; layer < geometry.decoderLayers; ++layer) {
        heads.emplace_back(static_cast<int>(layer), 0);
        // With a single head, first and last are the same, and the pair would be listed twice.
        if (geometry.decoderAttentionHeads > 1) {
            heads.emplace_back(static_cast<int>(layer), static_cast<int>(geometry.decoderAttentionHeads - 1));
        }
    }
    return heads;
}

}  // namespace

std::optional<WhisperGeometry> namedGeometry(std::string_view name) {
    if (name == "tiny") return symmetric(80, 384, 4, 6);
    if (name == "base") return symmetric(80, 512, 6, 8);
    if (name == "small") return symmetric(80, 768, 12, 12);
    if (name == "medium") return symmetric(80, 1024, 24, 16);
    if (name == "large-v3") return symmetric(128, 1280, 32, 20);
    constexpr std::string_view testPrefix = "test-";
    if (name.starts_with(testPrefix)) {
        const auto digits = name.substr(testPrefix.size());
        std::int64_t width = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
        // The digits must fill the rest of the name, and the width must be even to split between
        // two heads: "test-64" gives heads of 32, while "test-", "test-64x" and "test-7" give
        // nothing.
        if (error == std::errc() && end == digits.data() + digits.size() && width >= 2 && width % 2 == 0 &&
            width <= 4096) {
            return symmetric(80, width, 2, 2);
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> makeRandomModelFolder(const std::filesystem::path& folder,
                                                         const RandomModelFolderOptions& options) {
    const auto tokenizer = Sablon::ModelConversion::TokenizerFacts::read(options.tokenizerDirectory);
    Sablon::ModelConversion::ModelFolderContents contents;
    contents.geometry = options.geometry;
    // Replaces whatever vocabulary size the options carry, so that the model matches its
    // tokenizer.
    contents.geometry.vocabSize = tokenizer.vocabularySize;
    contents.prompt = tokenizer.prompt;
    contents.alignmentHeads = options.alignmentHeads.value_or(defaultAlignmentHeads(options.geometry));
    contents.includePrefill = options.includePrefill;
    contents.int8Weights = options.int8Weights;
    contents.tokenizerDirectory = options.tokenizerDirectory;
    const SeededWeights weights(options.seed);
    return Sablon::ModelConversion::writeModelFolder(folder, contents, [&](const auto& tensor) -> Sablon::ModelConversion::TensorData {
        auto values = weights(tensor);
        if (options.adjustTensor) options.adjustTensor(tensor, values);
        return values;
    });
}

}  // namespace tools::ModelFolder
