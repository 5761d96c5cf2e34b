#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "FendralCore/MultiArray/ShapedArray.hpp"
#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Platform/ML/Float16.hpp"

namespace Sablon {

// The part every model output class shares: it wraps the prediction's features and answers for them.
class ModelOutputFeatures : public FendralCore::FeatureProvider {
public:
    explicit ModelOutputFeatures(FendralCore::DictionaryFeatureProvider provider) : provider_(std::move(provider)) {}

    const FendralCore::DictionaryFeatureProvider& provider() const { return provider_; }

    std::set<std::string> featureNames() const override { return provider_.featureNames(); }
    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override {
        return provider_.featureValue(name);
    }

protected:
    // A feature the model contract promises; its absence throws Platform::ML::PredictionError.
    Platform::ML::MultiArray requiredFeature(std::string_view name) const;
    FendralCore::ShapedArray<Platform::ML::Float16> requiredHalfShapedArray(std::string_view name) const {
        return FendralCore::ShapedArray<Platform::ML::Float16>::fromMultiArray(requiredFeature(name));
    }

private:
    FendralCore::DictionaryFeatureProvider provider_;
};

}  // namespace Sablon
