#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Platform/ML/FeatureMap.hpp"
#include "Platform/ML/ModelConfiguration.hpp"
#include "Platform/ML/ModelDescription.hpp"
#include "Platform/ML/ModelError.hpp"

namespace Platform::ML {

namespace Whisper {
class TextDecoderModel;
}

// A loaded model. Copies share the loaded model (weights and internal caches); predict may be called
// from several threads at once.
class Model {
public:
    using Predictor = std::function<FeatureMap(const FeatureMap& inputs)>;
    // Predictions of several inputs at once, one result per input in order.
    using BatchPredictor = std::function<std::vector<FeatureMap>(std::span<const FeatureMap> batch)>;
    struct Predictors {
        Predictor single;
        BatchPredictor batch;  // may be empty: the batch is then predicted one input after another
        // The built-in text decoder behind the predictors, for callers that drive it through typed
        // sessions; empty for other models.
        std::shared_ptr<const Whisper::TextDecoderModel> textDecoder{};
    };

    // Loads a `<Name>.mlmodelc` directory (see ModelFolderFormat.md). Throws ModelLoadError naming
    // the file at fault.
    static Model load(const std::filesystem::path& modelDirectory, const ModelConfiguration& configuration = {});

    // A model computed by a function, for callers that stand in their own computation.
    Model(ModelDescription description, Predictor predictor, ModelConfiguration configuration = {},
          BatchPredictor batchPredictor = {});

    const ModelDescription& description() const;
    const ModelConfiguration& configuration() const;
    // The built-in Whisper text decoder this model runs, if it is one (a loaded TextDecoder folder);
    // empty for every other model and for computations a caller stands in.
    std::shared_ptr<const Whisper::TextDecoderModel> whisperTextDecoder() const;

    // Checks every input against the description (present, element type, shape where constrained)
    // and throws PredictionError naming the first that does not fit.
    FeatureMap predict(const FeatureMap& inputs) const;

    // The platform's batch prediction: every input checked as predict checks it, and each result the one
    // predict would give. A model that can share work between the inputs does (the decoder reads its
    // weights once for sequences at one position).
    std::vector<FeatureMap> predictions(std::span<const FeatureMap> batch) const;

private:
    struct State;
    explicit Model(std::shared_ptr<const State> state);

    std::shared_ptr<const State> state_;
};

}  // namespace Platform::ML
