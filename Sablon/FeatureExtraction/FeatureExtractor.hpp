#pragma once

#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/Models/LoadableModel.hpp"

namespace Sablon {

// The feature stage over the MelSpectrogram model: one prediction per window, input passed as it is.
class FeatureExtractor final : public FeatureExtracting, public LoadableModel {
public:
    std::optional<std::int64_t> melCount() const override;
    std::optional<std::int64_t> windowSamples() const override;

    // Throws ZovozazOrezi modelsUnavailable without a model; a failed prediction propagates as it is.
    std::optional<Platform::ML::MultiArray> logMelSpectrogram(const Platform::ML::MultiArray& fromAudio) override;
};

}  // namespace Sablon
