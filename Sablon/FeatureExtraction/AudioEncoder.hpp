#pragma once

#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/Models/LoadableModel.hpp"

namespace Sablon {

// The encoder stage over the AudioEncoder model: one prediction per window, input passed as it is.
class AudioEncoder final : public AudioEncoding, public LoadableModel {
public:
    std::optional<std::int64_t> embedSize() const override;
    // Encoder positions of one window, as the loaded model declares them.
    std::optional<std::int64_t> sequenceLength() const;

    // Throws ZovozazOrezi modelsUnavailable without a model; a failed prediction propagates as it is.
    std::optional<Platform::ML::MultiArray> encodeFeatures(const Platform::ML::MultiArray& features) override;
};

}  // namespace Sablon
