#pragma once

#include <filesystem>
#include <memory>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/Whisper/DecoderStep.hpp"
#include "Platform/ML/Whisper/SharedDecoderWeights.hpp"

namespace Platform::ML::Whisper {

// The key/value cache of the prompt prefix — start of transcript, then for a multilingual model the
// "language" token and the transcribe or translate token ("task" 0 or 1) — computed by running the
// decoder over it. The prefix is decoded before any audio is known, so cross-attention sees an
// all-zero encoder output; the first layer's entries are exact, deeper layers' approximate those a
// decoder forced through the same prompt with the window's audio would produce. It runs on the text
// decoder's mapping of the weights, and everything it needs is ready once it is loaded.
class TextDecoderContextPrefillModel {
public:
    TextDecoderContextPrefillModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                   const WhisperPromptTokens& prompt,
                                   WeightPrecision weightPrecision = WeightPrecision::asStored);

    // "task", "language" [1] int32 → "key_cache_prefill", "value_cache_prefill" [1, layers·d, 1, n] float16.
    FeatureMap predict(const FeatureMap& inputs) const;

private:
    std::shared_ptr<const SharedDecoderWeights> shared_;
    const DecoderWeights& weights_;
    WhisperPromptTokens prompt_;
    CrossAttentionCache silent_;
};

}  // namespace Platform::ML::Whisper
