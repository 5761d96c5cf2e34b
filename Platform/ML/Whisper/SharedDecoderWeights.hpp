#pragma once

#include <filesystem>
#include <memory>

#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Whisper/DecoderWeights.hpp"

namespace Platform::ML::Whisper {

// A decoder weights file mapped once for every model that runs the decoder. The prefill model's file is
// the decoder's (hard-linked), so both share one mapping and one set of converted tensors instead of
// holding the same weights twice.
class SharedDecoderWeights {
public:
    // The weights of the file for this geometry, mapped anew only when no model holds them already.
    // Throws ModelLoadError naming the file (see DecoderWeights).
    static std::shared_ptr<const SharedDecoderWeights> load(const std::filesystem::path& weightsFile,
                                                            const WhisperGeometry& geometry,
                                                            WeightPrecision precision = WeightPrecision::asStored);

    SharedDecoderWeights(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                         WeightPrecision precision = WeightPrecision::asStored);
    SharedDecoderWeights(const SharedDecoderWeights&) = delete;
    SharedDecoderWeights& operator=(const SharedDecoderWeights&) = delete;

    const DecoderWeights& weights() const { return weights_; }

private:
    ModelFiles::WeightStore store_;
    DecoderWeights weights_;
};

}  // namespace Platform::ML::Whisper
