#pragma once

#include <filesystem>
#include <optional>

#include "Platform/ML/Model.hpp"
#include "Sablon/Tokenizer/WhisperTokenizer.hpp"

namespace Sablon {

// One model of a folder as the engine loaded it. `model` is null for a component the caller supplied
// in place of the folder's model, which has nothing to check.
struct FolderModel {
    std::filesystem::path location;
    const std::optional<Platform::ML::Model>* model = nullptr;
};

// Models from different sizes each load on their own and then give empty transcripts, so where one
// model feeds another their shapes must agree: the mel model's output is the encoder's input, the
// encoder's output the decoder's cross-attention input, the prefill model's caches the decoder's.
// Throws ZovozazOrezi modelsUnavailable naming both files and both values at the first disagreement.
void checkModelsFitTogether(const FolderModel& mel, const FolderModel& encoder, const FolderModel& decoder,
                            const FolderModel& prefill);

// The decoder's logits are indexed by every token id the tokenizer knows and by the special-token ids
// the engine steers with, so the logits must be at least as many as the highest of those ids + 1.
// Published tokenizers may have fewer ids than the model has logits (some lack the timestamp tokens,
// which then fall back to their standard ids), never more. Throws ZovozazOrezi modelsUnavailable
// naming the decoder and the tokenizer files with both values.
void checkTokenizerFitsDecoder(const FolderModel& decoder, const WhisperTokenizer& tokenizer);

}  // namespace Sablon
