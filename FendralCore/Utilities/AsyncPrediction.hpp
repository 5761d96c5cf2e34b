#pragma once

#include "FendralCore/Utilities/FeatureProvider.hpp"
#include "Platform/ML/Model.hpp"

namespace FendralCore {

// One prediction of the model from the input features. It blocks the caller until the result is
// there; a prediction error propagates unchanged.
inline DictionaryFeatureProvider asyncPrediction(const Platform::ML::Model& model, const FeatureProvider& inputs) {
    return DictionaryFeatureProvider(model.predict(inputs.features()));
}

}  // namespace FendralCore
