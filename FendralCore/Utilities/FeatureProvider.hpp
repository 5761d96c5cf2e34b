#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/ML/FeatureMap.hpp"

namespace FendralCore {

// Named multi-array features, as model inputs and prediction results are passed around.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;

    virtual std::set<std::string> featureNames() const = 0;
    // Nothing for a name the provider does not have.
    virtual std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const = 0;

    // Every feature by name; the arrays share storage with the provider's.
    Platform::ML::FeatureMap features() const {
        Platform::ML::FeatureMap map;
        for (const std::string& name : featureNames()) {
            if (auto value = featureValue(name)) map.emplace(name, std::move(*value));
        }
        return map;
    }
};

// A provider over a map of features, such as a prediction's result.
class DictionaryFeatureProvider final : public FeatureProvider {
public:
    DictionaryFeatureProvider() = default;
    explicit DictionaryFeatureProvider(Platform::ML::FeatureMap features) : features_(std::move(features)) {}
    explicit DictionaryFeatureProvider(const FeatureProvider& provider) : features_(provider.features()) {}

    std::set<std::string> featureNames() const override {
        std::set<std::string> names;
        for (const auto& entry : features_) names.insert(entry.first);
        return names;
    }

    std::optional<Platform::ML::MultiArray> featureValue(std::string_view name) const override {
        const auto entry = features_.find(name);
        if (entry == features_.end()) return std::nullopt;
        return entry->second;
    }

private:
    Platform::ML::FeatureMap features_;
};

}  // namespace FendralCore
