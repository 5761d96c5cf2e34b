/*
 * Checks which model a component holds after loading, prewarming, unloading and a failed load. A
 * helper writes a small model folder, and the component is pointed at it or at a missing or broken
 * one.
 */
#include <gtest/gtest.h>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Whisper/WhisperGeometry.hpp"
#include "Sablon/Models/LoadableModel.hpp"
#include "TemporaryFolder.hpp"

using Platform::ML::ComputeUnits;
using Platform::ML::ModelLoadError;

namespace {

// Adds nothing, so the tests exercise the behaviour of the base class itself.
class ModelBackedComponent : public Sablon::LoadableModel {};

// A mel spectrogram model needs no weights file, which keeps the folder tiny.
std::filesystem::path writeMelModel(const TemporaryFolder& folder) {
    const auto directory = folder.path() / "MelSpectrogram.mlmodelc";
    std::filesystem::create_directories(directory);
    Platform::ML::Whisper::melSpectrogramManifest(80).write(directory / "model.json");
    return directory;
}

}  // namespace

TEST(LoadableModel, LoadKeepsTheModelWithItsComputeUnitsAndUnloadDropsIt) {
    TemporaryFolder folder;
    ModelBackedComponent component;
    EXPECT_FALSE(component.model());
    component.loadModel(writeMelModel(folder), ComputeUnits::cpuOnly, false);
    // Fatal, since the next lines dereference the model.
    ASSERT_TRUE(component.model());
    EXPECT_EQ(component.model()->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_TRUE(component.model()->description().inputDescriptionsByName.contains("audio"));
    component.unloadModel();
    EXPECT_FALSE(component.model());
}

TEST(LoadableModel, PrewarmLoadsButKeepsNothing) {
    TemporaryFolder folder;
    const auto directory = writeMelModel(folder);
    ModelBackedComponent component;
    component.loadModel(directory, ComputeUnits::all, false);
    // The load before this one left a model in place, so the empty result shows that a prewarm
    // also drops what the component already held.
    component.loadModel(directory, ComputeUnits::all, true);
    EXPECT_FALSE(component.model());
    // The prewarm load still reads the files: a broken model fails it.
    EXPECT_THROW(component.loadModel(folder.path() / "Missing.mlmodelc", ComputeUnits::all, true), ModelLoadError);
}

TEST(LoadableModel, FailedLoadPropagatesAndKeepsTheCurrentModel) {
    TemporaryFolder folder;
    ModelBackedComponent component;
    component.loadModel(writeMelModel(folder), ComputeUnits::all, false);
    const auto broken = folder.path() / "Broken.mlmodelc";
    std::filesystem::create_directories(broken);
    // The folder has to exist first, as a file stream does not create it. The unnamed stream
    // closes at the end of this statement, so the text is on disk before the load.
    std::ofstream(broken / "model.json") << "{ not json";
    // Caught by hand to check that the message names the offending file.
    try {
        component.loadModel(broken, ComputeUnits::all, false);
        FAIL() << "a corrupt model.json loaded";
    } catch (const ModelLoadError& error) {
        EXPECT_NE(std::string(error.what()).find("model.json"), std::string::npos) << error.what();
    }
    // Unlike a prewarm, a load that throws must leave the held model alone, so it may be replaced
    // only after the new one has loaded.
    ASSERT_TRUE(component.model());
    EXPECT_TRUE(component.model()->description().inputDescriptionsByName.contains("audio"));
}
