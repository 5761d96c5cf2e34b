#include <filesystem>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "FacadeFixtures.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace {

using Engine = ::Sablon::Sablon;
using FendralCore::ModelState;
using FendralCore::ZovozazOrezi;
using Transition = std::pair<std::optional<ModelState>, ModelState>;

// An engine over the folder that has not loaded yet, with its state changes recorded.
struct ObservedEngine {
    explicit ObservedEngine(const std::filesystem::path& folder) {
        auto config = FacadeFixtures::loadingConfig(folder);
        config.load = false;
        engine = std::make_unique<Engine>(config);
        engine->setModelStateCallback([this](auto previous, auto current) { transitions.emplace_back(previous, current); });
    }
    std::unique_ptr<Engine> engine;
    std::vector<Transition> transitions;
};

TEST(SablonLifecycle, StateSequencesReachTheObserver) {
    const auto& folder = FacadeFixtures::englishModelFolder();
    ObservedEngine observed(folder.path());
    observed.engine->prewarmModels();
    observed.engine->loadModels();
    observed.engine->unloadModels();
    const std::vector<Transition> expected = {
        {ModelState::unloaded, ModelState::prewarming}, {ModelState::prewarming, ModelState::prewarmed},
        {ModelState::prewarmed, ModelState::loading},   {ModelState::loading, ModelState::loaded},
        {ModelState::loaded, ModelState::unloading},    {ModelState::unloading, ModelState::unloaded}};
    EXPECT_EQ(observed.transitions, expected);
    const auto timings = observed.engine->currentTimings();
    EXPECT_GT(timings.prewarmLoadTime, 0);
    EXPECT_GE(timings.modelLoading, timings.prewarmLoadTime);
    EXPECT_GT(timings.encoderSpecializationTime, 0);
    EXPECT_GT(timings.decoderLoadTime, 0);
}

TEST(SablonLifecycle, ConstructionLoadsWhenAFolderIsGiven) {
    const auto& folder = FacadeFixtures::englishModelFolder();
    Engine loaded(FacadeFixtures::loadingConfig(folder.path()));
    EXPECT_EQ(loaded.modelState(), ModelState::loaded);
    ASSERT_TRUE(loaded.tokenizer());

    Engine withoutFolder({.verbose = false, .download = false});
    EXPECT_EQ(withoutFolder.modelState(), ModelState::unloaded);
    EXPECT_FALSE(withoutFolder.modelFolder());
    try {
        withoutFolder.loadModels();
        FAIL() << "loaded without a folder";
    } catch (const ZovozazOrezi& error) {
        EXPECT_EQ(error.message(), "Model folder is not set.");
    }
}

TEST(SablonLifecycle, ReloadKeepsTheTokenizer) {
    const auto& folder = FacadeFixtures::englishModelFolder();
    Engine engine(FacadeFixtures::loadingConfig(folder.path()));
    const auto tokenizer = engine.tokenizer();
    engine.unloadModels();
    engine.loadModels();
    EXPECT_EQ(engine.tokenizer(), tokenizer);
    EXPECT_EQ(engine.modelState(), ModelState::loaded);
}

TEST(SablonLifecycle, MissingModelFiles) {
    struct Case {
        const char* removed;
        bool loads;
    };
    for (const auto& [removed, loads] : {Case{"MelSpectrogram", false}, Case{"AudioEncoder", false},
                                         Case{"TextDecoder", false}, Case{"TextDecoderContextPrefill", true}}) {
        const auto folder = FacadeFixtures::makeModelFolder();
        std::filesystem::remove_all(folder->model(removed));
        ObservedEngine observed(folder->path());
        if (loads) {
            observed.engine->loadModels();
            const auto* decoder = dynamic_cast<const ::Sablon::TextDecoder*>(observed.engine->textDecoder().get());
            EXPECT_FALSE(decoder->prefillData()) << "no prefill model";
            continue;
        }
        try {
            observed.engine->loadModels();
            FAIL() << "loaded without " << removed;
        } catch (const ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::modelsUnavailable);
            EXPECT_EQ(error.message(), "Model file not found at " + folder->model(removed).string());
        }
        EXPECT_EQ(observed.engine->modelState(), ModelState::loading) << removed;
    }
}

TEST(SablonLifecycle, EnglishOnlyModelsAreToldByTheirLogitsWidth) {
    const std::pair<const char*, bool> cases[] = {{"whisper-en-tokenizer", false},
                                                  {"whisper-multilingual-tokenizer", true}};
    for (const auto& [tokenizer, multilingual] : cases) {
        const auto folder = FacadeFixtures::makeModelFolder(tokenizer);
        Engine engine(FacadeFixtures::loadingConfig(folder->path()));
        EXPECT_EQ(engine.textDecoder()->isModelMultilingual(), multilingual) << tokenizer;
        if (multilingual) {
            const auto [language, probabilities] = engine.detectLangauge(FacadeFixtures::tone(3));
            EXPECT_EQ(probabilities.count(language), 1u);
            continue;
        }
        try {
            engine.detectLangauge(FacadeFixtures::tone(3));
            FAIL() << "detected a language with an English-only model";
        } catch (const ZovozazOrezi& error) {
            EXPECT_EQ(error.message(), "Language detection not supported for this model");
        }
    }
}

TEST(SablonLifecycle, ConfigurationChoosesTheLogLevelAndTokenizerFolder) {
    Engine quiet({.downloadBase = "/tmp/base", .verbose = false, .logLevel = FendralCore::Logging::LogLevel::debug,
                  .download = false});
    EXPECT_EQ(FendralCore::Logging::shared().logLevel(), FendralCore::Logging::LogLevel::none);
    EXPECT_EQ(quiet.tokenizerFolder(), std::filesystem::path("/tmp/base"));
    EXPECT_EQ(quiet.modelCompute(), ::Sablon::ModelComputeOptions());
}

}  // namespace
