#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Platform/ML/ComputeUnits.hpp"
#include "Platform/ML/Model.hpp"
#include "Platform/ML/ModelConfiguration.hpp"

namespace Sablon {

// The model slot of every model-backed component (feature extractor, audio encoder, text decoder,
// context prefill) and the load/unload pair the engine drives it with.
class LoadableModel {
public:
    virtual ~LoadableModel() = default;

    const std::optional<Platform::ML::Model>& model() const { return model_; }
    void setModel(std::optional<Platform::ML::Model> model) { model_ = std::move(model); }

    // Loads the compiled model at the location with the compute units and keeps it; in prewarm mode
    // the model is loaded once and dropped (the load alone warms the caches). A failure propagates
    // unchanged and leaves the current model in place. The product precision is the audio encoder's;
    // other models ignore it. The weight precision is that of the encoder and decoder matrices. The model
    // computes on `workers` (its engine's threads; null: the process's default pool).
    void loadModel(const std::filesystem::path& at, Platform::ML::ComputeUnits computeUnits, bool prewarmMode,
                   Platform::ML::ProductPrecision productPrecision = Platform::ML::ProductPrecision::single,
                   Platform::ML::WeightPrecision weightPrecision = Platform::ML::WeightPrecision::asStored,
                   std::shared_ptr<Platform::ML::Primitives::WorkerPool> workers = nullptr);

    // Components that keep more per model (a prefill model, cached filters) drop it here too.
    virtual void unloadModel() { model_.reset(); }

protected:
    LoadableModel() = default;
    LoadableModel(const LoadableModel&) = default;
    LoadableModel& operator=(const LoadableModel&) = default;

private:
    std::optional<Platform::ML::Model> model_;
};

}  // namespace Sablon
