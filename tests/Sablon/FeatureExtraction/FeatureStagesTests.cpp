/*
 * Tests the two stages that turn audio into encoder embeddings: the extractor maps a window of
 * samples to mel features, and the encoder maps those features to embeddings. Each stage holds a
 * model handed over with setModel and refuses to run without one. The tests use either seeded
 * models from a folder shared by the program or small function-backed models, which expose the
 * exact arrays and errors that cross the stage boundary.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/ML/ModelError.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/FeatureExtraction/AudioEncoder.hpp"
#include "Sablon/FeatureExtraction/FeatureExtractor.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

using namespace Sablon;
using Platform::ML::Model;
using Platform::ML::MultiArray;

namespace {

// A seeded model of width 64, made once for the program.
const tools::ModelFolder::TemporaryModelFolder& modelFolder() {
    // Being a function-local static, the folder is built on the first call and lives until the
    // program ends, so the returned reference stays valid across tests.
    static const tools::ModelFolder::TemporaryModelFolder folder({
        .geometry = *tools::ModelFolder::namedGeometry("test-64"),
        .seed = 7,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
        .alignmentHeads = std::nullopt,
        .includePrefill = false,
    });
    return folder;
}

// One second of a 440 Hz sine at 16 kHz and half amplitude, which padOrTrimAudio brings to the
// window length. The dereference requires that it returned a value.
MultiArray toneWindow() {
    std::vector<float> samples(16000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(index) / 16000));
    }
    return *AudioProcessor::padOrTrimAudio(samples);
}

// A model computed by a function, declaring the named output only.
Model functionModel(const std::string& input, const std::string& output, Model::Predictor predictor) {
    Platform::ML::ModelDescription description;
    description.inputDescriptionsByName[input] = {input, Platform::ML::FeatureType::multiArray, std::nullopt};
    description.outputDescriptionsByName[output] = {output, Platform::ML::FeatureType::multiArray, std::nullopt};
    return Model(description, std::move(predictor));
}

// An error of another type is not caught here and fails the test through the framework.
template <typename Call>
void expectModelsUnavailable(Call&& call) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const FendralCore::ZovozazOrezi& error) {
        EXPECT_EQ(error.errorCase(), FendralCore::ZovozazOrezi::Case::modelsUnavailable);
        EXPECT_EQ(error.message(), "Models are unavailable");
    }
}

TEST(FeatureStages, WithoutModelsNothingIsKnownAndNothingRuns) {
    FeatureExtractor extractor;
    AudioEncoder encoder;
    EXPECT_FALSE(extractor.melCount());
    EXPECT_FALSE(extractor.windowSamples());
    EXPECT_FALSE(encoder.embedSize());
    EXPECT_FALSE(encoder.sequenceLength());
    const MultiArray window({480000}, Platform::ML::MultiArrayDataType::float32);
    expectModelsUnavailable([&] { extractor.logMelSpectrogram(window); });
    expectModelsUnavailable([&] { encoder.encodeFeatures(window); });
}

TEST(FeatureStages, SeededModelsTurnAWindowIntoEmbeddings) {
    FeatureExtractor extractor;
    AudioEncoder encoder;
    extractor.setModel(Model::load(modelFolder().model("MelSpectrogram")));
    encoder.setModel(Model::load(modelFolder().model("AudioEncoder")));
    EXPECT_EQ(extractor.melCount(), 80);
    EXPECT_EQ(extractor.windowSamples(), 480000);
    EXPECT_EQ(encoder.embedSize(), 64);
    EXPECT_EQ(encoder.sequenceLength(), 1500);

    // The expected shapes follow from the window: 480000 samples over 3000 frames is 160 samples a
    // frame, and the encoder halves the time axis to 1500 while its width 64 replaces the 80 mel
    // bands.
    const auto features = extractor.logMelSpectrogram(toneWindow());
    ASSERT_TRUE(features);
    EXPECT_EQ(features->shape(), (MultiArray::Shape{1, 80, 1, 3000}));
    const auto embeddings = encoder.encodeFeatures(*features);
    ASSERT_TRUE(embeddings);
    EXPECT_EQ(embeddings->shape(), (MultiArray::Shape{1, 64, 1, 1500}));
    // Only the two ends are sampled: offsets 0 and 64 * 1500 - 1 = 95999.
    for (const auto offset : {std::int64_t{0}, embeddings->count() - 1}) {
        EXPECT_TRUE(std::isfinite(embeddings->valueAt(offset)));
    }

    extractor.unloadModel();
    encoder.unloadModel();
    expectModelsUnavailable([&] { extractor.logMelSpectrogram(toneWindow()); });
    // The features computed before the unload are still held here, so the encoder fails for want
    // of a model, not of input.
    expectModelsUnavailable([&] { encoder.encodeFeatures(*features); });
}

TEST(FeatureStages, InputsPassUnchangedAndPredictionErrorsPropagate) {
    const MultiArray window({480000}, Platform::ML::MultiArrayDataType::float32);
    FeatureExtractor extractor;
    // The lambda holds window by reference; window is declared before the extractor and so
    // outlives the model stored in it. Returning the input as the output makes a copy on the way
    // in or out show up as lost sharing.
    extractor.setModel(functionModel("audio", "melspectrogram_features", [&](const Platform::ML::FeatureMap& inputs) {
        EXPECT_TRUE(inputs.at("audio").sharesStorageWith(window));
        return Platform::ML::FeatureMap{{"melspectrogram_features", inputs.at("audio")}};
    }));
    EXPECT_TRUE(extractor.logMelSpectrogram(window)->sharesStorageWith(window));

    AudioEncoder encoder;
    encoder.setModel(functionModel("melspectrogram_features", "encoder_output_embeds",
                                   [](const Platform::ML::FeatureMap&) -> Platform::ML::FeatureMap {
                                       // This error must reach the caller with its type and text
                                       // intact, not turned into modelsUnavailable.
                                       throw Platform::ML::PredictionError("encoder failed");
                                   }));
    try {
        encoder.encodeFeatures(window);
        ADD_FAILURE() << "no error";
    } catch (const Platform::ML::PredictionError& error) {
        EXPECT_STREQ(error.what(), "encoder failed");
    }
    // A result without the promised feature breaks the model contract.
    encoder.setModel(functionModel("melspectrogram_features", "encoder_output_embeds",
                                   [](const Platform::ML::FeatureMap&) { return Platform::ML::FeatureMap{}; }));
    EXPECT_THROW(encoder.encodeFeatures(window), Platform::ML::PredictionError);
}

}  // namespace
