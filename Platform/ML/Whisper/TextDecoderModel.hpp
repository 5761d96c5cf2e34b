#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Whisper/DecoderStep.hpp"
#include "Platform/ML/Whisper/ScratchPool.hpp"

namespace Platform::ML::Whisper {

// One decoder step with the key/value cache contract of the engine: the token "input_ids" at position
// "cache_length" attends to the cache positions that "decoder_key_padding_mask" leaves open, with its
// own key and value wherever "kv_cache_update_mask" is 1. Returns "logits", the step's
// "key_cache_updates" and "value_cache_updates" and, with alignment heads, "alignment_heads_weights".
//
// Cross-attention keys and values are kept for the most recent encoder outputs, recognised by their
// storage and content version, so a window's steps project the encoder output once. Steps may run
// on several threads at once; each takes scratch from a pool and allocates none of its own.
class TextDecoderModel {
public:
    TextDecoderModel(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                     AlignmentHeads alignmentHeads);

    FeatureMap predict(const FeatureMap& inputs) const;

private:
    struct CrossEntry {
        std::uint64_t storage = 0;
        std::uint64_t version = 0;
        std::shared_ptr<const CrossAttentionCache> cache;
    };

    std::shared_ptr<const CrossAttentionCache> crossAttention(const MultiArray& encoderOutput) const;

    ModelFiles::WeightStore store_;
    DecoderWeights weights_;
    AlignmentHeads alignmentHeads_;

    mutable std::mutex crossMutex_;
    mutable std::vector<CrossEntry> crossEntries_;
    mutable ScratchPool<DecoderWorkspace> workspaces_;
};

}  // namespace Platform::ML::Whisper
