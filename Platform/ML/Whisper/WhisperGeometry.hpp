#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/ML/ModelFiles/ModelManifest.hpp"

namespace Platform::ML::Whisper {

// Fixed sizes of Whisper's 30-second window.
inline constexpr std::int64_t windowSamples = 480000;
inline constexpr std::int64_t fftLength = 400;
inline constexpr std::int64_t hopLength = 160;
inline constexpr std::int64_t melFrames = windowSamples / hopLength;  // 3000
// The positions of the model interface's decoder cache ("key_cache" in model.json, as every folder was
// converted); a typed DecoderSession holds the model's whole text context (maxTargetPositions).
inline constexpr std::int64_t decoderCacheLength = 224;

// The sizes of one Whisper model, named after the Hugging Face config keys they are stored under.
struct WhisperGeometry {
    std::int64_t numMelBins = 80;
    std::int64_t dModel = 384;
    std::int64_t encoderLayers = 4;
    std::int64_t encoderAttentionHeads = 6;
    std::int64_t encoderFfnDim = 1536;
    std::int64_t decoderLayers = 4;
    std::int64_t decoderAttentionHeads = 6;
    std::int64_t decoderFfnDim = 1536;
    std::int64_t vocabSize = 51865;
    std::int64_t maxSourcePositions = 1500;
    std::int64_t maxTargetPositions = 448;

    std::int64_t cacheWidth() const { return decoderLayers * dModel; }

    // Throws ModelLoadError naming `file` for a missing or impossible value.
    static WhisperGeometry fromHyperParameters(const ModelFiles::ModelManifest& manifest,
                                               const std::filesystem::path& file);
    void addHyperParameters(ModelFiles::ModelManifest& manifest) const;

    friend bool operator==(const WhisperGeometry&, const WhisperGeometry&) = default;
};

// The token ids the prefill model builds its prompt from.
struct WhisperPromptTokens {
    std::int64_t startOfTranscript = 50258;
    std::int64_t transcribe = 50359;
    std::int64_t translate = 50358;
    bool multilingual = true;

    // Prefilled positions: start of transcript, language and task, or start of transcript alone.
    std::int64_t prefillLength() const { return multilingual ? 3 : 1; }

    static WhisperPromptTokens fromHyperParameters(const ModelFiles::ModelManifest& manifest,
                                                   const std::filesystem::path& file);
    void addHyperParameters(ModelFiles::ModelManifest& manifest) const;

    friend bool operator==(const WhisperPromptTokens&, const WhisperPromptTokens&) = default;
};

using AlignmentHeads = std::vector<std::pair<int, int>>;

// The text decoder's output of each alignment head's cross-attention weights. Folders written before it
// existed do not list it; their decoders give it all the same.
inline constexpr std::string_view alignmentWeightsByHeadName = "alignment_heads_weights_by_head";

// The complete model.json of each model kind; the loader compares what a file says with these.
ModelFiles::ModelManifest melSpectrogramManifest(std::int64_t numMelBins);
ModelFiles::ModelManifest audioEncoderManifest(const WhisperGeometry& geometry);
ModelFiles::ModelManifest textDecoderManifest(const WhisperGeometry& geometry, const AlignmentHeads& alignmentHeads);
ModelFiles::ModelManifest textDecoderContextPrefillManifest(const WhisperGeometry& geometry,
                                                            const WhisperPromptTokens& prompt);

}  // namespace Platform::ML::Whisper
