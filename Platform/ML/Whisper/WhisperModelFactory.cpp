/*
 * Turns a parsed model.json into a running computation. For each kind it reads the sizes from the
 * hyper-parameters, rebuilds the manifest those sizes imply, and compares its features with the
 * listed ones before it constructs the model. A mismatch therefore ends in a ModelLoadError before
 * the weights file is handed on. The resulting predictors share ownership of the computation.
 */
#include "Platform/ML/Whisper/WhisperModelFactory.hpp"

#include <memory>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Whisper/AudioEncoderModel.hpp"
#include "Platform/ML/Whisper/MelSpectrogramModel.hpp"
#include "Platform/ML/Whisper/TextDecoderContextPrefillModel.hpp"
#include "Platform/ML/Whisper/TextDecoderModel.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace Platform::ML::Whisper {

namespace {

using ModelFiles::ModelKind;
using ModelFiles::ModelManifest;

// model.json must describe exactly the features the computation takes and gives.
void requireFeatures(const ModelManifest& manifest, const ModelManifest& expected, const std::filesystem::path& file) {
    // Compares in both directions. The first loop finds features that are missing or differ, the
    // second finds extra ones, so a missing feature is reported before an unknown one.
    const auto compare = [&](const FeatureDescriptions& listed, const FeatureDescriptions& wanted, const char* what) {
        for (const auto& [name, feature] : wanted) {
            const auto found = listed.find(name);
            if (found == listed.end()) throw ModelLoadError(file, std::string(what) + " \"" + name + "\" is missing");
            // The wanted shapes come from the hyper-parameters, so this catches a file that
            // contradicts itself, such as a vocab_size of 51865 beside logits listed as {1, 1,
            // 51864}.
            if (found->second != feature) {
                throw ModelLoadError(file, std::string(what) + " \"" + name +
                                               "\" does not match the model's hyper-parameters");
            }
        }
        for (const auto& [name, feature] : listed) {
            if (!wanted.contains(name)) throw ModelLoadError(file, std::string(what) + " \"" + name + "\" is unknown");
        }
    };
    compare(manifest.description.inputDescriptionsByName, expected.description.inputDescriptionsByName, "input");
    compare(manifest.description.outputDescriptionsByName, expected.description.outputDescriptionsByName, "output");
}

// Indices count from zero: with 4 layers and 6 heads, [3, 5] is the last pair accepted and [4, 0]
// throws. An empty list passes.
void requireAlignmentHeads(const AlignmentHeads& heads, const WhisperGeometry& geometry,
                           const std::filesystem::path& file) {
    for (const auto& [layer, head] : heads) {
        if (layer >= geometry.decoderLayers || head >= geometry.decoderAttentionHeads) {
            throw ModelLoadError(file, "alignment head [" + std::to_string(layer) + ", " + std::to_string(head) +
                                           "] is outside the decoder");
        }
    }
}

template <typename Computation>
Model::Predictors predictorOf(std::shared_ptr<const Computation> computation) {
    // The function captures the shared pointer by value, which keeps the computation alive as long
    // as any copy of the function exists. A reference would dangle once this call returns.
    return {[computation](const FeatureMap& inputs) { return computation->predict(inputs); }, {}};
}

// The text decoder also goes out typed, for the engine's sessions.
Model::Predictors decoderPredictorOf(std::shared_ptr<const TextDecoderModel> computation) {
    // The captured pointer and the typed one refer to the same object, so both routes use one set
    // of weights.
    return {[computation](const FeatureMap& inputs) { return computation->predict(inputs); }, {}, computation};
}

}  // namespace

Model::Predictors makeWhisperModel(const std::filesystem::path& modelDirectory, const ModelManifest& manifest,
                                   const ModelConfiguration& requested) {
    // A folder of int8 weights runs its products in int8 whatever was asked.
    auto configuration = requested;
    // The override works in one direction only: for a folder without int8 weights the requested
    // precision is passed on, int8 included. It has to come before the switch, whose cases read
    // the configuration.
    if (manifest.int8Weights) configuration.weightPrecision = WeightPrecision::int8;
    const auto manifestFile = modelDirectory / "model.json";
    const auto weightsFile = modelDirectory / "weights.safetensors";
    switch (manifest.kind) {
        case ModelKind::melSpectrogram: {
            const auto bins = manifest.hyperParameter("num_mel_bins", manifestFile);
            // The bins are checked before they become a dimension in the expected manifest. The
            // limit here is 512, tighter than the general one in WhisperGeometry.
            if (bins <= 0 || bins > 512) throw ModelLoadError(manifestFile, "num_mel_bins is " + std::to_string(bins));
            requireFeatures(manifest, melSpectrogramManifest(bins), manifestFile);
            // This computation is built from the bin count alone; the weights file is not used.
            return predictorOf(std::make_shared<const MelSpectrogramModel>(bins));
        }
        case ModelKind::audioEncoder: {
            const auto geometry = WhisperGeometry::fromHyperParameters(manifest, manifestFile);
            requireFeatures(manifest, audioEncoderManifest(geometry), manifestFile);
            return predictorOf(std::make_shared<const AudioEncoderModel>(weightsFile, geometry,
                                                                         configuration.productPrecision,
                                                                         configuration.weightPrecision));
        }
        case ModelKind::textDecoder: {
            const auto geometry = WhisperGeometry::fromHyperParameters(manifest, manifestFile);
            // Runs before the expected manifest is built, so a pair beyond the decoder is reported
            // as such and not as a feature mismatch.
            requireAlignmentHeads(manifest.alignmentHeads, geometry, manifestFile);
            auto expected = textDecoderManifest(geometry, manifest.alignmentHeads);
            // The output by head is optional in the file: if it is not listed, it is dropped from
            // the expectation too. If it is listed, it stays and must match in full. Without this,
            // older folders would be refused as missing an output.
            if (!manifest.description.outputDescriptionsByName.contains(std::string(alignmentWeightsByHeadName))) {
                expected.description.outputDescriptionsByName.erase(std::string(alignmentWeightsByHeadName));
            }
            requireFeatures(manifest, expected, manifestFile);
            return decoderPredictorOf(std::make_shared<const TextDecoderModel>(weightsFile, geometry,
                                                                             manifest.alignmentHeads,
                                                                             configuration.productPrecision,
                                                                             configuration.weightPrecision,
                                                                             configuration.workers));
        }
        case ModelKind::textDecoderContextPrefill: {
            const auto geometry = WhisperGeometry::fromHyperParameters(manifest, manifestFile);
            const auto prompt = WhisperPromptTokens::fromHyperParameters(manifest, manifestFile);
            // Done here because it needs both halves: ids from the prompt and the limit from the
            // geometry. With 51865 entries the valid ids are 0 to 51864. All three are checked,
            // even when the model is not multilingual.
            for (const auto token : {prompt.startOfTranscript, prompt.transcribe, prompt.translate}) {
                if (token < 0 || token >= geometry.vocabSize) {
                    throw ModelLoadError(manifestFile, "prompt token " + std::to_string(token) + " is outside the vocabulary");
                }
            }
            requireFeatures(manifest, textDecoderContextPrefillManifest(geometry, prompt), manifestFile);
            // Only the weight precision applies here; the product precision and the workers are
            // not passed on.
            return predictorOf(std::make_shared<const TextDecoderContextPrefillModel>(weightsFile, geometry, prompt,
                                                                                      configuration.weightPrecision));
        }
    }
    // Each case above returns or throws, so this is reached only by a kind that has no case.
    throw ModelLoadError(manifestFile, "unknown model kind");
}

}  // namespace Platform::ML::Whisper
