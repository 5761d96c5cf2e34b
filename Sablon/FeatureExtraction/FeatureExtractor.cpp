/*
 * Reads tensor sizes from the loaded mel spectrogram model and runs that model on audio, handing
 * back its feature array.
 */
#include "Sablon/FeatureExtraction/FeatureExtractor.hpp"

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FendralCore/Utilities/AsyncPrediction.hpp"
#include "Sablon/FeatureExtraction/SignpostInterval.hpp"
#include "Sablon/Models/MelSpectrogramFeatures.hpp"
#include "Sablon/Models/ModelUtilities.hpp"

namespace Sablon {

// Asks for dimension 1 of the model's output, whereas windowSamples() reads dimension 0 of its
// input.
std::optional<std::int64_t> FeatureExtractor::melCount() const {
    return ModelUtilities::getModelOutputDimension(model(), "melspectrogram_features", 1);
}

std::optional<std::int64_t> FeatureExtractor::windowSamples() const {
    return ModelUtilities::getModelInputDimension(model(), "audio", 0);
}

std::optional<Platform::ML::MultiArray> FeatureExtractor::logMelSpectrogram(const Platform::ML::MultiArray& fromAudio) {
    // Must come before the prediction, which dereferences model().
    if (!model()) throw FendralCore::ZovozazOrezi::modelsUnavailable();
    // Opened before the input is wrapped, so the interval covers that as well as the prediction.
    const SignpostInterval interval("ExtractAudioFeatures", FendralCore::Logging::FeatureExtractor::signposter());
    const MelSpectrogramOutput output(FendralCore::asyncPrediction(*model(), MelSpectrogramInput(fromAudio)));
    return output.melspectrogram_features();
}

}  // namespace Sablon
