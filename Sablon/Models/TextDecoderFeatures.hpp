/*
 * Declares the named arrays that go into one decoder prediction and those that come out. The input
 * class keeps its arrays as fields and serves them through the feature interface; the output class
 * keeps none of its own and fetches from its base by name on each call. The key and value caches
 * go in whole under one pair of names, and their updates come back under another pair.
 */
#pragma once

#include <cstdint>

#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Sablon/Models/ModelOutputFeatures.hpp"

namespace Sablon {

// A new input needs a field, a place in both constructors, an entry in featureNames and a branch
// in featureValue. Leaving out the last two still compiles.
class TextDecoderInput final : public FendralCore::FeatureProvider {
public:
    TextDecoderInput(Platform::ML::MultiArray input_ids, Platform::ML::MultiArray cache_length,
                     Platform::ML::MultiArray key_cache, Platform::ML::MultiArray value_cache,
                     Platform::ML::MultiArray kv_cache_update_mask, Platform::ML::MultiArray encoder_output_embeds,
                     Platform::ML::MultiArray decoder_key_padding_mask);
    // The element types are fixed here: 32-bit integers for the ids, the cache length and the
    // update mask, and half-precision floats for both caches, the encoder output and the padding
    // mask. The constructor above takes arrays with no such check at compile time.
    TextDecoderInput(const FendralCore::ShapedArray<std::int32_t>& input_ids,
                     const FendralCore::ShapedArray<std::int32_t>& cache_length,
                     const FendralCore::ShapedArray<Platform::ML::Float16>& key_cache,
                     const FendralCore::ShapedArray<Platform::ML::Float16>& value_cache,
                     const FendralCore::ShapedArray<std::int32_t>& kv_cache_update_mask,
                     const FendralCore::ShapedArray<Platform::ML::Float16>& encoder_output_embeds,
                     const FendralCore::ShapedArray<Platform::ML::Float16>& decoder_key_padding_mask);

    std::set<std::string> featureNames() const override;
    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override;

    // The fields are public and not const, so one input object can be kept and given new arrays
    // between predictions; featureValue looks at the current ones.
    Platform::ML::MultiArray input_ids;
    Platform::ML::MultiArray cache_length;
    Platform::ML::MultiArray key_cache;
    Platform::ML::MultiArray value_cache;
    Platform::ML::MultiArray kv_cache_update_mask;
    Platform::ML::MultiArray encoder_output_embeds;
    Platform::ML::MultiArray decoder_key_padding_mask;
};

// The inherited constructors wrap features that already exist, while the one declared here builds
// the set from separate arrays.
class TextDecoderOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    TextDecoderOutput(const Platform::ML::MultiArray& logits, const Platform::ML::MultiArray& key_cache_updates,
                      const Platform::ML::MultiArray& value_cache_updates,
                      const std::optional<Platform::ML::MultiArray>& alignment_heads_weights = std::nullopt);

    Platform::ML::MultiArray logits() const { return requiredFeature("logits"); }
    Platform::ML::MultiArray key_cache_updates() const { return requiredFeature("key_cache_updates"); }
    Platform::ML::MultiArray value_cache_updates() const { return requiredFeature("value_cache_updates"); }
    // Only models that support word timestamps have it.
    std::optional<Platform::ML::MultiArray> alignment_heads_weights() const {
        return featureValue("alignment_heads_weights");
    }

    FendralCore::ShapedArray<Platform::ML::Float16> logitsShapedArray() const {
        return requiredHalfShapedArray("logits");
    }
    FendralCore::ShapedArray<Platform::ML::Float16> key_cache_updatesShapedArray() const {
        return requiredHalfShapedArray("key_cache_updates");
    }
    FendralCore::ShapedArray<Platform::ML::Float16> value_cache_updatesShapedArray() const {
        return requiredHalfShapedArray("value_cache_updates");
    }
    // Stays optional like the raw accessor, so callers must test it before use, unlike the three
    // shaped arrays above.
    std::optional<FendralCore::ShapedArray<Platform::ML::Float16>> alignment_heads_weightsShapedArray() const;
};

}  // namespace Sablon
