/*
 * Loads a model under the given settings and either keeps it in the component's slot or drops it
 * after a prewarm.
 */
#include "Sablon/Models/LoadableModel.hpp"

namespace Sablon {

void LoadableModel::loadModel(const std::filesystem::path& at, Platform::ML::ComputeUnits computeUnits,
                              bool prewarmMode, Platform::ML::ProductPrecision productPrecision,
                              Platform::ML::WeightPrecision weightPrecision,
                              std::shared_ptr<Platform::ML::Primitives::WorkerPool> workers) {
    Platform::ML::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.productPrecision = productPrecision;
    configuration.weightPrecision = weightPrecision;
    configuration.workers = std::move(workers);
    // Loading into a local first leaves model_ untouched if the load throws.
    Platform::ML::Model loaded = Platform::ML::Model::load(at, configuration);
    if (prewarmMode) {
        // Prewarming also empties the slot, so a model kept earlier is gone afterwards.
        model_.reset();
    } else {
        model_ = std::move(loaded);
    }
}

}  // namespace Sablon
