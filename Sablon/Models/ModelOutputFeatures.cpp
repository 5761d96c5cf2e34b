/*
 * Turns an optional feature lookup into a definite value, or throws an error that names the
 * missing feature.
 */
#include "Sablon/Models/ModelOutputFeatures.hpp"

#include "Platform/ML/ModelError.hpp"

namespace Sablon {

Platform::ML::MultiArray ModelOutputFeatures::requiredFeature(std::string_view name) const {
    auto value = provider_.featureValue(name);
    if (!value) throw Platform::ML::PredictionError("Model output lacks the feature \"" + std::string(name) + "\"");
    return std::move(*value);
}

}  // namespace Sablon
