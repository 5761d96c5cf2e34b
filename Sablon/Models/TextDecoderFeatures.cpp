/*
 * Implements the decoder's input and output feature sets. The input side moves seven arrays into
 * fields and finds them again by comparing names. The output side goes the other way and packs its
 * arrays into a feature map that the base class owns, from which the accessors read by the same
 * names.
 */
#include "Sablon/Models/TextDecoderFeatures.hpp"

namespace Sablon {

using Platform::ML::MultiArray;

// The arrays come by value, so a caller can move them in. Each parameter hides the field of the
// same name, and is left moved-from once its field is set.
TextDecoderInput::TextDecoderInput(MultiArray input_ids, MultiArray cache_length, MultiArray key_cache,
                                   MultiArray value_cache, MultiArray kv_cache_update_mask,
                                   MultiArray encoder_output_embeds, MultiArray decoder_key_padding_mask)
    : input_ids(std::move(input_ids)),
      cache_length(std::move(cache_length)),
      key_cache(std::move(key_cache)),
      value_cache(std::move(value_cache)),
      kv_cache_update_mask(std::move(kv_cache_update_mask)),
      encoder_output_embeds(std::move(encoder_output_embeds)),
      decoder_key_padding_mask(std::move(decoder_key_padding_mask)) {}

// Converts each shaped array and delegates to the constructor above, so the fields are set in one
// place only. The order of the arguments matters: all seven become the same type, and the compiler
// would not notice a swap.
TextDecoderInput::TextDecoderInput(const FendralCore::ShapedArray<std::int32_t>& input_ids,
                                   const FendralCore::ShapedArray<std::int32_t>& cache_length,
                                   const FendralCore::ShapedArray<Platform::ML::Float16>& key_cache,
                                   const FendralCore::ShapedArray<Platform::ML::Float16>& value_cache,
                                   const FendralCore::ShapedArray<std::int32_t>& kv_cache_update_mask,
                                   const FendralCore::ShapedArray<Platform::ML::Float16>& encoder_output_embeds,
                                   const FendralCore::ShapedArray<Platform::ML::Float16>& decoder_key_padding_mask)
    : TextDecoderInput(input_ids.toMultiArray(), cache_length.toMultiArray(), key_cache.toMultiArray(),
                       value_cache.toMultiArray(), kv_cache_update_mask.toMultiArray(),
                       encoder_output_embeds.toMultiArray(), decoder_key_padding_mask.toMultiArray()) {}

// The set sorts its entries, so their order here is of no account, but the spelling must match
// featureValue exactly.
std::set<std::string> TextDecoderInput::featureNames() const {
    return {"input_ids",           "cache_length",          "key_cache",
            "value_cache",         "kv_cache_update_mask",  "encoder_output_embeds",
            "decoder_key_padding_mask"};
}

// Matches the whole name, case included. An output name such as "key_cache_updates" is not a
// prefix match for "key_cache" and gives nothing.
std::optional<MultiArray> TextDecoderInput::featureValue(std::string_view name) const {
    if (name == "input_ids") return input_ids;
    if (name == "cache_length") return cache_length;
    if (name == "key_cache") return key_cache;
    if (name == "value_cache") return value_cache;
    if (name == "kv_cache_update_mask") return kv_cache_update_mask;
    if (name == "encoder_output_embeds") return encoder_output_embeds;
    if (name == "decoder_key_padding_mask") return decoder_key_padding_mask;
    return std::nullopt;
}

// The base class needs its finished feature provider before this constructor's body could run, so
// a lambda called on the spot builds the map, including the conditional entry.
TextDecoderOutput::TextDecoderOutput(const MultiArray& logits, const MultiArray& key_cache_updates,
                                     const MultiArray& value_cache_updates,
                                     const std::optional<MultiArray>& alignment_heads_weights)
    : ModelOutputFeatures([&] {
          Platform::ML::FeatureMap features{{"logits", logits},
                                            {"key_cache_updates", key_cache_updates},
                                            {"value_cache_updates", value_cache_updates}};
          // Without weights the key is left out of the map altogether, so three entries are stored
          // and not four.
          if (alignment_heads_weights) features.emplace("alignment_heads_weights", *alignment_heads_weights);
          return FendralCore::DictionaryFeatureProvider(std::move(features));
      }()) {}

// Passes absence through to the caller; the conversion to a shaped array is only tried on weights
// that exist.
std::optional<FendralCore::ShapedArray<Platform::ML::Float16>> TextDecoderOutput::alignment_heads_weightsShapedArray()
    const {
    const auto weights = alignment_heads_weights();
    if (!weights) return std::nullopt;
    return FendralCore::ShapedArray<Platform::ML::Float16>::fromMultiArray(*weights);
}

}  // namespace Sablon
