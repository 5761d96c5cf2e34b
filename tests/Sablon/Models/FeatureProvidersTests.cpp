/*
 * Checks the typed wrappers that hand arrays to a model by feature name and read its results back,
 * and the helpers that read array sizes from a model description. Input wrappers answer for a
 * fixed set of names; output wrappers look up their arrays in a feature provider when asked. The
 * models are built in memory from a description and a function, so no model files are needed. One
 * test sends an input wrapper through such a model and wraps the result, which covers the whole
 * path.
 */
#include <gtest/gtest.h>

#include "FendralCore/Utilities/AsyncPrediction.hpp"
#include "Platform/ML/ModelError.hpp"
#include "Sablon/Models/AudioEncoderFeatures.hpp"
#include "Sablon/Models/MelSpectrogramFeatures.hpp"
#include "Sablon/Models/ModelUtilities.hpp"
#include "Sablon/Models/TextDecoderCachePrefillFeatures.hpp"
#include "Sablon/Models/TextDecoderFeatures.hpp"

using namespace Sablon;
using Platform::ML::FeatureDescription;
using Platform::ML::FeatureType;
using Platform::ML::Float16;
using Platform::ML::Model;
using Platform::ML::ModelDescription;
using Platform::ML::MultiArray;
using Platform::ML::MultiArrayConstraint;
using Platform::ML::MultiArrayDataType;

namespace {

MultiArray half(MultiArray::Shape shape) { return MultiArray(std::move(shape), MultiArrayDataType::float16); }
MultiArray int32(MultiArray::Shape shape) { return MultiArray(std::move(shape), MultiArrayDataType::int32); }

// The shape given here is what the dimension helpers later read; the data type is fixed to
// float16, as those helpers are asked for sizes alone.
FeatureDescription arrayFeature(const std::string& name, MultiArray::Shape shape) {
    return {name, FeatureType::multiArray, MultiArrayConstraint{std::move(shape), MultiArrayDataType::float16}};
}

// A decoder description as a model folder would give it, with the variations the tests need.
ModelDescription decoderDescription(bool withAlignment) {
    ModelDescription description;
    auto& inputs = description.inputDescriptionsByName;
    inputs["key_cache"] = arrayFeature("key_cache", {1, 768, 1, 224});
    inputs["encoder_output_embeds"] = arrayFeature("encoder_output_embeds", {1, 384, 1, 1500});
    // The next two inputs have no shape to read, for different reasons: input_ids is an array
    // without a constraint, cache_length is not an array at all.
    inputs["input_ids"] = {"input_ids", FeatureType::multiArray, std::nullopt};
    inputs["cache_length"] = {"cache_length", FeatureType::int64, std::nullopt};
    auto& outputs = description.outputDescriptionsByName;
    outputs["logits"] = arrayFeature("logits", {1, 1, 51865});
    if (withAlignment) outputs["alignment_heads_weights"] = arrayFeature("alignment_heads_weights", {1, 1500});
    return description;
}

// Its prediction returns an empty map, so it is fit for tests that read the description and do not
// look at results.
Model standInModel(ModelDescription description) {
    return Model(std::move(description), [](const Platform::ML::FeatureMap&) { return Platform::ML::FeatureMap{}; });
}

}  // namespace

TEST(FeatureProviders, InputsAnswerExactlyTheirOwnNames) {
    const TextDecoderInput decoder(int32({1}), int32({1}), half({1, 8, 1, 4}), half({1, 8, 1, 4}), int32({1, 4}),
                                   half({1, 4, 1, 6}), half({1, 4}));
    EXPECT_EQ(decoder.featureNames(),
              (std::set<std::string>{"input_ids", "cache_length", "key_cache", "value_cache", "kv_cache_update_mask",
                                     "encoder_output_embeds", "decoder_key_padding_mask"}));
    for (const auto& name : decoder.featureNames()) EXPECT_TRUE(decoder.featureValue(name)) << name;
    // An unknown name gives an empty optional, not an error; the loop above shows the opposite for
    // the names the input lists itself.
    EXPECT_EQ(decoder.featureValue("logits"), std::nullopt);
    // The provider hands over the stored array itself, not a copy.
    EXPECT_TRUE(decoder.featureValue("value_cache")->sharesStorageWith(decoder.value_cache));

    const TextDecoderCachePrefillInput prefill(int32({1}), int32({1}));
    EXPECT_EQ(prefill.featureNames(), (std::set<std::string>{"task", "language"}));
    EXPECT_TRUE(prefill.featureValue("language")->sharesStorageWith(prefill.language));
    EXPECT_EQ(prefill.featureValue("audio"), std::nullopt);

    const MelSpectrogramInput mel(FendralCore::ShapedArray<float>{{4}, {1, 2, 3, 4}});
    EXPECT_EQ(mel.featureNames(), std::set<std::string>{"audio"});
    // Index 3 is the last of the four values; small whole numbers are exact in floating point, so
    // plain equality works.
    EXPECT_EQ(mel.featureValue("audio")->valueAt(3), 4.0);

    const AudioEncoderInput encoder(half({1, 80, 1, 3000}));
    EXPECT_EQ(encoder.features().size(), 1u);
}

TEST(FeatureProviders, OutputsReadTheirFeaturesAndReportMissingOnes) {
    MultiArray logits = half({1, 1, 3});
    // Index 2 is the last element of shape {1, 1, 3}. 0.5 has an exact float16 form, so it can be
    // compared for equality after the round trip.
    logits.mutableDataPointer<Float16>()[2] = Float16(0.5);
    const TextDecoderOutput withoutAlignment(logits, half({1, 8, 1, 1}), half({1, 8, 1, 1}));
    // The wrapper was given the array by its handle, and the storage is still the same one:
    // passing a MultiArray along does not duplicate its data.
    EXPECT_TRUE(withoutAlignment.logits().sharesStorageWith(logits));
    EXPECT_EQ(withoutAlignment.logitsShapedArray().scalars[2], Float16(0.5));
    // The alignment weights are the optional output. Both accessors report their absence as an
    // empty optional, and the name is left out of featureNames below.
    EXPECT_EQ(withoutAlignment.alignment_heads_weights(), std::nullopt);
    EXPECT_EQ(withoutAlignment.alignment_heads_weightsShapedArray(), std::nullopt);
    EXPECT_EQ(withoutAlignment.featureNames(),
              (std::set<std::string>{"logits", "key_cache_updates", "value_cache_updates"}));

    const TextDecoderOutput withAlignment(logits, half({1, 8, 1, 1}), half({1, 8, 1, 1}), half({1, 1500}));
    EXPECT_EQ(withAlignment.alignment_heads_weightsShapedArray()->shape, (MultiArray::Shape{1, 1500}));

    // Building a wrapper with required features missing succeeds; the error appears when the
    // missing feature is read. Code that wraps a prediction therefore has to expect
    // PredictionError from the accessors.
    const TextDecoderOutput broken{FendralCore::DictionaryFeatureProvider({{"logits", logits}})};
    EXPECT_THROW(broken.key_cache_updates(), Platform::ML::PredictionError);
    const TextDecoderCachePrefillOutput emptyPrefill{FendralCore::DictionaryFeatureProvider()};
    EXPECT_THROW(emptyPrefill.value_cache_prefill(), Platform::ML::PredictionError);
}

TEST(FeatureProviders, PredictionRunsTheModelOnTheProvidedFeatures) {
    ModelDescription description;
    description.inputDescriptionsByName["audio"] = {
        "audio", FeatureType::multiArray, MultiArrayConstraint{{4}, MultiArrayDataType::float32}};
    const Model doubling(description, [](const Platform::ML::FeatureMap& inputs) {
        // Cloned first, because doubling in place would change the storage that the caller's input
        // still uses.
        MultiArray output = inputs.at("audio").clone();
        for (float& value : output.mutableValues<float>()) value *= 2;
        return Platform::ML::FeatureMap{{"melspectrogram_features", output}};
    });
    const MelSpectrogramOutput output(
        FendralCore::asyncPrediction(doubling, MelSpectrogramInput(FendralCore::ShapedArray<float>{{4}, {1, 2, 3, 4}})));
    // The last input value 4 comes back as 8, which shows that the array went in as audio and was
    // found again under the output's name.
    EXPECT_EQ(output.melspectrogram_features().valueAt(3), 8.0);

    // A wrong input is the model's error, passed on unchanged.
    EXPECT_THROW(FendralCore::asyncPrediction(doubling, MelSpectrogramInput(MultiArray({5}, MultiArrayDataType::float32))),
                 Platform::ML::PredictionError);
}

TEST(ModelDimensions, ReadConstrainedArrayFeaturesOnly) {
    const std::optional<Model> decoder = standInModel(decoderDescription(true));
    struct Case {
        std::optional<std::int64_t> actual;
        std::optional<std::int64_t> expected;
    };
    // The lookups run while this table is being built, so an exception from one of them ends the
    // test before the first comparison. Dimensions count from zero: index 2 of {1, 1, 51865} is
    // 51865, and index 4 lies past the four entries of key_cache. Asking without a model, or for
    // an output the model lacks, also gives an empty optional.
    const Case cases[] = {
        {ModelUtilities::getModelOutputDimension(decoder, "logits", 2), 51865},
        {ModelUtilities::getModelInputDimension(decoder, "key_cache", 1), 768},
        {ModelUtilities::getModelInputDimension(decoder, "key_cache", 3), 224},
        {ModelUtilities::getModelInputDimension(decoder, "encoder_output_embeds", 1), 384},
        {ModelUtilities::getModelOutputDimension(decoder, "alignment_heads_weights", 0), 1},
        // logits is an output, not an input
        {ModelUtilities::getModelInputDimension(decoder, "logits", 2), std::nullopt},
        {ModelUtilities::getModelInputDimension(decoder, "input_ids", 0), std::nullopt},    // no constraint
        {ModelUtilities::getModelInputDimension(decoder, "cache_length", 0), std::nullopt}, // not an array
        {ModelUtilities::getModelInputDimension(decoder, "key_cache", 4), std::nullopt},    // past the shape
        {ModelUtilities::getModelInputDimension(std::nullopt, "key_cache", 1), std::nullopt},
        {ModelUtilities::getModelOutputDimension(standInModel(decoderDescription(false)), "alignment_heads_weights", 0),
         std::nullopt},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        // The rows hold plain numbers without a label, so the zero-based index is what identifies
        // a failing one.
        EXPECT_EQ(cases[index].actual, cases[index].expected) << "case " << index;
    }
}
