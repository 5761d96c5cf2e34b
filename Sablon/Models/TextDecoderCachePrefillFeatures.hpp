/*
 * Adapts arrays to the by-name feature interface in both directions. The input class holds two
 * arrays and hands them out under "task" and "language", while the output class stores two arrays
 * under their names and reads them back through accessors, as raw arrays or as half-precision
 * shaped arrays.
 */
#pragma once

#include <cstdint>

#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Sablon/Models/ModelOutputFeatures.hpp"

namespace Sablon {

class TextDecoderCachePrefillInput final : public FendralCore::FeatureProvider {
public:
    TextDecoderCachePrefillInput(Platform::ML::MultiArray task, Platform::ML::MultiArray language)
        : task(std::move(task)), language(std::move(language)) {}
    // Inside the initializers the parameter hides the member of the same name, so each conversion
    // reads the caller's shaped array and not the unset field.
    TextDecoderCachePrefillInput(const FendralCore::ShapedArray<std::int32_t>& task,
                                 const FendralCore::ShapedArray<std::int32_t>& language)
        : task(task.toMultiArray()), language(language.toMultiArray()) {}

    // These names must stay the same as the ones featureValue answers to.
    std::set<std::string> featureNames() const override { return {"task", "language"}; }
    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override {
        if (name == "task") return task;
        if (name == "language") return language;
        return std::nullopt;
    }

    // featureValue reads the fields on each call, so an array assigned here later is what the next
    // lookup returns.
    Platform::ML::MultiArray task;
    Platform::ML::MultiArray language;
};

class TextDecoderCachePrefillOutput final : public ModelOutputFeatures {
public:
    using ModelOutputFeatures::ModelOutputFeatures;
    // The two keys have to match the strings the accessors below ask for.
    TextDecoderCachePrefillOutput(const Platform::ML::MultiArray& key_cache_prefill,
                                  const Platform::ML::MultiArray& value_cache_prefill)
        : ModelOutputFeatures(FendralCore::DictionaryFeatureProvider(
              {{"key_cache_prefill", key_cache_prefill}, {"value_cache_prefill", value_cache_prefill}})) {}

    Platform::ML::MultiArray key_cache_prefill() const { return requiredFeature("key_cache_prefill"); }
    Platform::ML::MultiArray value_cache_prefill() const { return requiredFeature("value_cache_prefill"); }
    FendralCore::ShapedArray<Platform::ML::Float16> key_cache_prefillShapedArray() const {
        return requiredHalfShapedArray("key_cache_prefill");
    }
    FendralCore::ShapedArray<Platform::ML::Float16> value_cache_prefillShapedArray() const {
        return requiredHalfShapedArray("value_cache_prefill");
    }
};

}  // namespace Sablon
