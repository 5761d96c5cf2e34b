#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelConfiguration.hpp"
#include "Platform/ML/ModelDescription.hpp"
#include "Platform/ML/ModelError.hpp"

namespace Platform::ML {

// A loaded model. Copies share the loaded model (weights and internal caches); predict may be called
// from several threads at once.
class Model {
public:
    using Predictor = std::function<FeatureMap(const FeatureMap& inputs)>;

    // Loads a `<Name>.mlmodelc` directory (see ModelFolderFormat.md). Throws ModelLoadError naming
    // the file at fault.
    static Model load(const std::filesystem::path& modelDirectory, const ModelConfiguration& configuration = {});

    // A model computed by a function, for callers that stand in their own computation.
    Model(ModelDescription description, Predictor predictor, ModelConfiguration configuration = {});

    const ModelDescription& description() const;
    const ModelConfiguration& configuration() const;

    // Checks every input against the description (present, element type, shape where constrained)
    // and throws PredictionError naming the first that does not fit.
    FeatureMap predict(const FeatureMap& inputs) const;

private:
    struct State;
    explicit Model(std::shared_ptr<const State> state);

    std::shared_ptr<const State> state_;
};

}  // namespace Platform::ML
