/*
 * Runs the encoder model on one window's features and reads the embedding width and sequence
 * length from the model's declared output.
 */
#include "Sablon/FeatureExtraction/AudioEncoder.hpp"

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Utilities/AsyncPrediction.hpp"
#include "Sablon/FeatureExtraction/SignpostInterval.hpp"
#include "Sablon/Models/AudioEncoderFeatures.hpp"
#include "Sablon/Models/ModelUtilities.hpp"

namespace Sablon {

// Width and length are dimensions 1 and 3 of the same output, so both depend on its name and
// layout.
std::optional<std::int64_t> AudioEncoder::embedSize() const {
    return ModelUtilities::getModelOutputDimension(model(), "encoder_output_embeds", 1);
}

std::optional<std::int64_t> AudioEncoder::sequenceLength() const {
    return ModelUtilities::getModelOutputDimension(model(), "encoder_output_embeds", 3);
}

std::optional<Platform::ML::MultiArray> AudioEncoder::encodeFeatures(const Platform::ML::MultiArray& features) {
    // Must precede the dereference of the model below.
    if (!model()) throw FendralCore::ZovozazOrezi::modelsUnavailable();
    // Lives until the function returns, so the interval spans the prediction.
    const SignpostInterval interval("EncodeAudio", FendralCore::Logging::AudioEncoding::signposter());
    const AudioEncoderOutput output(FendralCore::asyncPrediction(*model(), AudioEncoderInput(features)));
    return output.encoder_output_embeds();
}

}  // namespace Sablon
