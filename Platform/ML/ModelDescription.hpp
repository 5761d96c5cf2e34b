/*
 * Gathers a model's input and output descriptions in maps sorted by feature name; std::less<>
 * allows lookup by string_view without building a string.
 */
#pragma once

#include <functional>
#include <map>
#include <string>

#include "Platform/ML/FeatureDescription.hpp"

namespace Platform::ML {

using FeatureDescriptions = std::map<std::string, FeatureDescription, std::less<>>;

struct ModelDescription {
    FeatureDescriptions inputDescriptionsByName;
    FeatureDescriptions outputDescriptionsByName;

    friend bool operator==(const ModelDescription&, const ModelDescription&) = default;
};

}  // namespace Platform::ML
