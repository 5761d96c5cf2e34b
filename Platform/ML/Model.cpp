/*
 * Puts input checks and a choice of worker threads around a computation that is either loaded from
 * a model directory or handed in as a function. Both ways end in one constant State, which copies
 * of a Model share. A prediction checks its inputs against the description, enters the configured
 * pool's scope, and then calls the stored function.
 */
#include "Platform/ML/Model.hpp"

#include "Platform/ML/Primitives/WorkerPool.hpp"

#include "Platform/ML/ModelFiles/ModelManifest.hpp"
#include "Platform/ML/ModelFiles/ShapeText.hpp"
#include "Platform/ML/Whisper/WhisperModelFactory.hpp"

namespace Platform::ML {

namespace {

using ModelFiles::shapeText;

// Walks the description, not the inputs, so an input the model does not describe passes unnoticed.
// Type and shape must match exactly: [1, 80, 3000] does not fit [1, 80, 1, 3000], although the
// element counts agree.
void checkInputs(const ModelDescription& description, const FeatureMap& inputs) {
    for (const auto& [featureName, feature] : description.inputDescriptionsByName) {
        const auto input = inputs.find(featureName);
        if (input == inputs.end()) throw PredictionError("Input feature \"" + featureName + "\" is missing");
        // Without a constraint, being present is enough.
        if (!feature.multiArrayConstraint) continue;
        const auto& constraint = *feature.multiArrayConstraint;
        const auto& array = input->second;
        if (array.dataType() != constraint.dataType) {
            throw PredictionError("Input feature \"" + featureName + "\" is " + std::string(name(array.dataType())) +
                                  ", the model expects " + std::string(name(constraint.dataType)));
        }
        if (array.shape() != constraint.shape) {
            throw PredictionError("Input feature \"" + featureName + "\" has shape " + shapeText(array.shape()) +
                                  ", the model expects " + shapeText(constraint.shape));
        }
    }
}

}  // namespace

struct Model::State {
    ModelDescription description;
    Predictor predictor;
    ModelConfiguration configuration;
    BatchPredictor batchPredictor;
    std::shared_ptr<const Whisper::TextDecoderModel> textDecoder;
};

Model::Model(std::shared_ptr<const State> state) : state_(std::move(state)) {}

// The last member stays empty, so whisperTextDecoder returns null for a model built from a
// function.
Model::Model(ModelDescription description, Predictor predictor, ModelConfiguration configuration,
             BatchPredictor batchPredictor)
    : Model(std::make_shared<const State>(
          State{std::move(description), std::move(predictor), configuration, std::move(batchPredictor), {}})) {}

Model Model::load(const std::filesystem::path& modelDirectory, const ModelConfiguration& configuration) {
    if (!std::filesystem::exists(modelDirectory)) {
        throw ModelLoadError(modelDirectory, "the model directory does not exist");
    }
    if (!std::filesystem::is_directory(modelDirectory)) {
        throw ModelLoadError(modelDirectory, "not a model directory (<Name>.mlmodelc)");
    }
    // A named local, so that the scope lasts until the return and covers both reading the manifest
    // and building the predictors.
    const Primitives::WorkerPool::Scope threads(configuration.workers.get());
    auto manifest = ModelFiles::ModelManifest::read(modelDirectory / "model.json");
    // The factory needs the manifest whole, so this must come before the description is moved out
    // of it below.
    auto predictors = Whisper::makeWhisperModel(modelDirectory, manifest, configuration);
    return Model(std::make_shared<const State>(State{std::move(manifest.description), std::move(predictors.single),
                                                     configuration, std::move(predictors.batch),
                                                     std::move(predictors.textDecoder)}));
}

const ModelDescription& Model::description() const { return state_->description; }

const ModelConfiguration& Model::configuration() const { return state_->configuration; }

std::shared_ptr<const Whisper::TextDecoderModel> Model::whisperTextDecoder() const { return state_->textDecoder; }

// Inputs that do not fit throw before the pool's scope is entered or the predictor runs. State
// holds the configuration, and with it a share in the pool, so the raw pointer stays valid during
// the call.
FeatureMap Model::predict(const FeatureMap& inputs) const {
    checkInputs(state_->description, inputs);
    const Primitives::WorkerPool::Scope threads(state_->configuration.workers.get());
    return state_->predictor(inputs);
}

// The whole batch is checked before anything is computed, so one bad input fails the call without
// partial work.
std::vector<FeatureMap> Model::predictions(std::span<const FeatureMap> batch) const {
    for (const auto& inputs : batch) checkInputs(state_->description, inputs);
    const Primitives::WorkerPool::Scope threads(state_->configuration.workers.get());
    // An empty std::function tests false, and the loop below then runs the inputs one by one in
    // order; there an empty batch gives an empty result.
    if (state_->batchPredictor) return state_->batchPredictor(batch);
    std::vector<FeatureMap> results;
    results.reserve(batch.size());
    for (const auto& inputs : batch) results.push_back(state_->predictor(inputs));
    return results;
}

}  // namespace Platform::ML
