/*
 * Translates between the hyper-parameters of a model.json and typed sizes, and writes out the
 * manifest each model kind should have. Reading goes through fromHyperParameters, which checks
 * ranges and the relations between sizes before anyone uses them; addHyperParameters puts the same
 * keys back. Both geometry methods pick their keys by the manifest's kind, so the kind has to be
 * set first. The manifest builders start from an empty manifest of one kind, store the
 * hyper-parameters, then derive every feature shape from the same geometry, which keeps the two in
 * agreement.
 */
#include "Platform/ML/Whisper/WhisperGeometry.hpp"

#include "Platform/ML/ModelError.hpp"

namespace Platform::ML::Whisper {

namespace {

using ModelFiles::ModelKind;
using ModelFiles::ModelManifest;

// Upper bound of 1048576 for a single size. It keeps later 64-bit arithmetic far from overflow:
// the product of two such sizes is at most 2^40.
constexpr std::int64_t largestDimension = 1 << 20;

// Returns a value from 1 to largestDimension or throws. Refusing zero here is what lets the
// callers divide by a head count without a check of their own.
std::int64_t positive(const ModelManifest& manifest, std::string_view key, const std::filesystem::path& file) {
    const auto value = manifest.hyperParameter(key, file);
    if (value <= 0 || value > largestDimension) {
        throw ModelLoadError(file, "hyper-parameter \"" + std::string(key) + "\" is " + std::to_string(value));
    }
    return value;
}

FeatureDescription feature(std::string name, MultiArrayDataType dataType, MultiArray::Shape shape) {
    return {name, FeatureType::multiArray, MultiArrayConstraint{std::move(shape), dataType}};
}

void add(FeatureDescriptions& features, FeatureDescription description) {
    // The key is copied out first because the description is moved from in the next statement, and
    // the entry needs its name both as key and inside the value.
    auto name = description.name;
    features.emplace(std::move(name), std::move(description));
}

// Sets the kind before anything else, since WhisperGeometry::addHyperParameters branches on it to
// choose the encoder or decoder keys.
ModelManifest manifestOf(ModelKind kind) {
    ModelManifest manifest;
    manifest.kind = kind;
    return manifest;
}

// All decoder layers share one array, stacked along the second dimension. With 4 layers and a
// dModel of 384 the width is 1536, so a length of 224 gives {1, 1536, 1, 224}.
MultiArray::Shape cacheShape(const WhisperGeometry& geometry, std::int64_t length) {
    return {1, geometry.cacheWidth(), 1, length};
}

}  // namespace

// Fills only the half that belongs to the manifest's kind; the other half keeps the defaults of
// the struct. A geometry read from an audio encoder therefore says nothing about the real decoder,
// and its cacheWidth() must not be relied on. Every kind other than audioEncoder takes the decoder
// branch, the context prefill included.
WhisperGeometry WhisperGeometry::fromHyperParameters(const ModelManifest& manifest, const std::filesystem::path& file) {
    WhisperGeometry geometry;
    geometry.dModel = positive(manifest, "d_model", file);
    geometry.maxSourcePositions = positive(manifest, "max_source_positions", file);
    if (manifest.kind == ModelKind::audioEncoder) {
        geometry.numMelBins = positive(manifest, "num_mel_bins", file);
        geometry.encoderLayers = positive(manifest, "encoder_layers", file);
        geometry.encoderAttentionHeads = positive(manifest, "encoder_attention_heads", file);
        geometry.encoderFfnDim = positive(manifest, "encoder_ffn_dim", file);
        // The heads split dModel evenly: 384 over 6 heads gives 64 each, while 384 over 5 would
        // leave a remainder and is refused.
        if (geometry.dModel % geometry.encoderAttentionHeads != 0) {
            throw ModelLoadError(file, "d_model is not a multiple of encoder_attention_heads");
        }
        // One encoder position covers two mel frames, and the frame count is fixed at 3000, so
        // 1500 is the only value that passes.
        if (geometry.maxSourcePositions * 2 != melFrames) {
            throw ModelLoadError(file, "max_source_positions must be " + std::to_string(melFrames / 2));
        }
    } else {
        geometry.decoderLayers = positive(manifest, "decoder_layers", file);
        geometry.decoderAttentionHeads = positive(manifest, "decoder_attention_heads", file);
        geometry.decoderFfnDim = positive(manifest, "decoder_ffn_dim", file);
        geometry.vocabSize = positive(manifest, "vocab_size", file);
        geometry.maxTargetPositions = positive(manifest, "max_target_positions", file);
        if (geometry.dModel % geometry.decoderAttentionHeads != 0) {
            throw ModelLoadError(file, "d_model is not a multiple of decoder_attention_heads");
        }
        // The fixed cache must fit inside the model's text context: 448 positions pass, 223 would
        // throw because the cache has 224.
        if (geometry.maxTargetPositions < decoderCacheLength) {
            throw ModelLoadError(file, "max_target_positions is below the cache length " +
                                           std::to_string(decoderCacheLength));
        }
    }
    return geometry;
}

// Mirrors the key choice of fromHyperParameters, so a manifest written here can be read back to
// the same values for its kind. Keys already present are overwritten, and sizes of the other half
// are not written.
void WhisperGeometry::addHyperParameters(ModelManifest& manifest) const {
    auto& parameters = manifest.hyperParameters;
    parameters["d_model"] = dModel;
    parameters["max_source_positions"] = maxSourcePositions;
    if (manifest.kind == ModelKind::audioEncoder) {
        parameters["num_mel_bins"] = numMelBins;
        parameters["encoder_layers"] = encoderLayers;
        parameters["encoder_attention_heads"] = encoderAttentionHeads;
        parameters["encoder_ffn_dim"] = encoderFfnDim;
    } else {
        parameters["decoder_layers"] = decoderLayers;
        parameters["decoder_attention_heads"] = decoderAttentionHeads;
        parameters["decoder_ffn_dim"] = decoderFfnDim;
        parameters["vocab_size"] = vocabSize;
        parameters["max_target_positions"] = maxTargetPositions;
    }
}

// Token ids are taken as they stand, because their upper limit is the vocabulary size, which this
// type does not hold. makeWhisperModel checks them against the geometry.
WhisperPromptTokens WhisperPromptTokens::fromHyperParameters(const ModelManifest& manifest,
                                                             const std::filesystem::path& file) {
    WhisperPromptTokens prompt;
    prompt.startOfTranscript = manifest.hyperParameter("decoder_start_token_id", file);
    prompt.transcribe = manifest.hyperParameter("transcribe_token_id", file);
    prompt.translate = manifest.hyperParameter("translate_token_id", file);
    const auto multilingual = manifest.hyperParameter("is_multilingual", file);
    // Any other number would otherwise count as not multilingual and shorten the prefill from 3
    // positions to 1.
    if (multilingual != 0 && multilingual != 1) throw ModelLoadError(file, "is_multilingual must be 0 or 1");
    prompt.multilingual = multilingual == 1;
    return prompt;
}

void WhisperPromptTokens::addHyperParameters(ModelManifest& manifest) const {
    manifest.hyperParameters["decoder_start_token_id"] = startOfTranscript;
    manifest.hyperParameters["transcribe_token_id"] = transcribe;
    manifest.hyperParameters["translate_token_id"] = translate;
    manifest.hyperParameters["is_multilingual"] = multilingual ? 1 : 0;
}

ModelManifest melSpectrogramManifest(std::int64_t numMelBins) {
    auto manifest = manifestOf(ModelKind::melSpectrogram);
    // Written directly rather than through WhisperGeometry, since this kind has no dModel or
    // layers; only the number of bins varies between models.
    manifest.hyperParameters = {{"num_mel_bins", numMelBins},
                                {"n_samples", windowSamples},
                                {"n_fft", fftLength},
                                {"hop_length", hopLength}};
    auto& description = manifest.description;
    add(description.inputDescriptionsByName, feature("audio", MultiArrayDataType::float32, {windowSamples}));
    // 480000 samples at a hop of 160 give 3000 frames, so 80 bins make {1, 80, 1, 3000}. The audio
    // encoder's input is declared with the same name, type and shape.
    add(description.outputDescriptionsByName,
        feature("melspectrogram_features", MultiArrayDataType::float16, {1, numMelBins, 1, melFrames}));
    return manifest;
}

ModelManifest audioEncoderManifest(const WhisperGeometry& geometry) {
    auto manifest = manifestOf(ModelKind::audioEncoder);
    geometry.addHyperParameters(manifest);
    auto& description = manifest.description;
    add(description.inputDescriptionsByName,
        feature("melspectrogram_features", MultiArrayDataType::float16, {1, geometry.numMelBins, 1, melFrames}));
    // The text decoder takes this array as an input of the same name, so shape and type must
    // change in both builders together.
    add(description.outputDescriptionsByName,
        feature("encoder_output_embeds", MultiArrayDataType::float16,
                {1, geometry.dModel, 1, geometry.maxSourcePositions}));
    return manifest;
}

// Describes a step for a single token: the whole key and value caches go in, and only the entries
// of one new position come out. The alignment heads also decide which outputs exist.
ModelManifest textDecoderManifest(const WhisperGeometry& geometry, const AlignmentHeads& alignmentHeads) {
    auto manifest = manifestOf(ModelKind::textDecoder);
    geometry.addHyperParameters(manifest);
    manifest.alignmentHeads = alignmentHeads;
    auto& inputs = manifest.description.inputDescriptionsByName;
    add(inputs, feature("input_ids", MultiArrayDataType::int32, {1}));
    add(inputs, feature("cache_length", MultiArrayDataType::int32, {1}));
    // Input caches span all 224 positions, the same length as both masks below.
    add(inputs, feature("key_cache", MultiArrayDataType::float16, cacheShape(geometry, decoderCacheLength)));
    add(inputs, feature("value_cache", MultiArrayDataType::float16, cacheShape(geometry, decoderCacheLength)));
    add(inputs, feature("kv_cache_update_mask", MultiArrayDataType::int32, {1, decoderCacheLength}));
    add(inputs, feature("encoder_output_embeds", MultiArrayDataType::float16,
                        {1, geometry.dModel, 1, geometry.maxSourcePositions}));
    add(inputs, feature("decoder_key_padding_mask", MultiArrayDataType::float16, {1, decoderCacheLength}));
    auto& outputs = manifest.description.outputDescriptionsByName;
    add(outputs, feature("logits", MultiArrayDataType::float16, {1, 1, geometry.vocabSize}));
    // Length 1 here against 224 for the input caches: the outputs hold one position, not an
    // updated copy of the cache.
    add(outputs, feature("key_cache_updates", MultiArrayDataType::float16, cacheShape(geometry, 1)));
    add(outputs, feature("value_cache_updates", MultiArrayDataType::float16, cacheShape(geometry, 1)));
    // A decoder without alignment heads lists neither output. With 6 heads the first is a single
    // row, {1, 1500}, and the second has a row for each head, {6, 1500}.
    if (!alignmentHeads.empty()) {
        add(outputs, feature("alignment_heads_weights", MultiArrayDataType::float16, {1, geometry.maxSourcePositions}));
        add(outputs, feature(std::string(alignmentWeightsByHeadName), MultiArrayDataType::float16,
                             {static_cast<std::int64_t>(alignmentHeads.size()), geometry.maxSourcePositions}));
    }
    return manifest;
}

// Needs both the geometry and the prompt, because the cache width comes from one and the number of
// prefilled positions from the other.
ModelManifest textDecoderContextPrefillManifest(const WhisperGeometry& geometry, const WhisperPromptTokens& prompt) {
    auto manifest = manifestOf(ModelKind::textDecoderContextPrefill);
    geometry.addHyperParameters(manifest);
    prompt.addHyperParameters(manifest);
    auto& inputs = manifest.description.inputDescriptionsByName;
    add(inputs, feature("task", MultiArrayDataType::int32, {1}));
    add(inputs, feature("language", MultiArrayDataType::int32, {1}));
    auto& outputs = manifest.description.outputDescriptionsByName;
    // A multilingual model with the default sizes gives {1, 1536, 1, 3}; otherwise the last
    // dimension is 1. The width equals that of the decoder's key_cache, only the length differs.
    add(outputs, feature("key_cache_prefill", MultiArrayDataType::float16, cacheShape(geometry, prompt.prefillLength())));
    add(outputs, feature("value_cache_prefill", MultiArrayDataType::float16, cacheShape(geometry, prompt.prefillLength())));
    return manifest;
}

}  // namespace Platform::ML::Whisper
