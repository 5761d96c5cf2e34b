/*
 * Drives a speech engine through construction, prewarming, loading, unloading and failed loads,
 * and checks what a caller can observe: states, timings, error messages, log lines and thread
 * counts. Tests that only read a model folder share one static folder, while those that delete or
 * replace files build a fresh one, since a change to the shared folder would leak into other
 * tests. Engines get their folder through a common configuration that switches downloads off.
 * Where the order of states matters, a small recorder builds the engine unloaded and installs its
 * observer before the test triggers a load.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/ML/Primitives/AvailableProcessors.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "FacadeFixtures.hpp"
#include "Sablon/Models/LoadableModel.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/Facade/Sablon.hpp"

namespace {

using Engine = ::Sablon::Sablon;
using FendralCore::ModelState;
using FendralCore::ZovozazOrezi;
using Transition = std::pair<std::optional<ModelState>, ModelState>;

// An engine over the folder that has not loaded yet, with its state changes recorded.
struct ObservedEngine {
    // The callback captures this, so the recorder has to stay where it was built: a moved or
    // copied one would leave the engine reporting to the old address.
    explicit ObservedEngine(const std::filesystem::path& folder) {
        auto config = FacadeFixtures::loadingConfig(folder);
        // With loading left on, the constructor would run through its states before the callback
        // below exists, and those transitions would be missed.
        config.load = false;
        engine = std::make_unique<Engine>(config);
        engine->setModelStateCallback([this](auto previous, auto current) { transitions.emplace_back(previous, current); });
    }
    std::unique_ptr<Engine> engine;
    std::vector<Transition> transitions;
};

// Each transition's previous state has to equal the current state of the one before it. Loading
// starts from prewarmed, so prewarming does not fall back to unloaded when it ends.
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
    // Comparing whole vectors checks order and count as well, so a repeated or additional
    // notification fails the test.
    EXPECT_EQ(observed.transitions, expected);
    const auto timings = observed.engine->currentTimings();
    EXPECT_GT(timings.prewarmLoadTime, 0);
    // The total loading time has to cover the earlier prewarm too, not just the loadModels call
    // that followed it.
    EXPECT_GE(timings.modelLoading, timings.prewarmLoadTime);
    EXPECT_GT(timings.encoderSpecializationTime, 0);
    EXPECT_GT(timings.decoderLoadTime, 0);
}

// The shared configuration never sets load, so the first engine shows that a model folder alone is
// enough to load during construction. Without a folder construction succeeds and stays unloaded,
// and only an explicit loadModels throws.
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
    // The tokenizer was taken before the unload, so equality here means that neither unloading nor
    // reloading replaced it.
    EXPECT_EQ(engine.tokenizer(), tokenizer);
    EXPECT_EQ(engine.modelState(), ModelState::loaded);
}

TEST(SablonLifecycle, MissingModelFiles) {
    struct Case {
        const char* removed;
        bool loads;
    };
    // The first three models are required and the prefill model is optional, so only the last case
    // is expected to load.
    for (const auto& [removed, loads] : {Case{"MelSpectrogram", false}, Case{"AudioEncoder", false},
                                         Case{"TextDecoder", false}, Case{"TextDecoderContextPrefill", true}}) {
        // Each case deletes a model, hence a new folder every time around the loop.
        const auto folder = FacadeFixtures::makeModelFolder();
        std::filesystem::remove_all(folder->model(removed));
        ObservedEngine observed(folder->path());
        if (loads) {
            observed.engine->loadModels();
            // The engine hands out its decoder through a more general type, so the cast is needed
            // to reach prefillData.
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
        // A failed load leaves the state at loading; it does not return to unloaded.
        EXPECT_EQ(observed.engine->modelState(), ModelState::loading) << removed;
    }
}

// A seeded English folder of another geometry, to take single models from.
std::unique_ptr<FacadeFixtures::TemporaryModelFolder> donorFolder(std::int64_t width, std::int64_t melBins) {
    // The width has to name an existing geometry, as the lookup result is dereferenced unchecked;
    // the callers use 32 and 64.
    auto geometry = *tools::ModelFolder::namedGeometry("test-" + std::to_string(width));
    geometry.numMelBins = melBins;
    return std::make_unique<FacadeFixtures::TemporaryModelFolder>(tools::ModelFolder::RandomModelFolderOptions{
        .geometry = geometry,
        .seed = 5,
        .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
        .alignmentHeads = std::nullopt,
        .includePrefill = true});
}

TEST(SablonLifecycle, ModelsThatDisagreeFailTheLoadNamingBothFiles) {
    namespace fs = std::filesystem;
    // Each donor departs from the 64-wide, 80-bin test folder in one dimension only, so a mismatch
    // can be put down to that dimension. The cases below hold raw pointers to the donors, which
    // therefore have to outlive the loop.
    const auto narrow = donorFolder(32, 80);
    const auto moreMelBins = donorFolder(64, 128);
    const auto replaceModel = [](const FacadeFixtures::TemporaryModelFolder& folder,
                                 const FacadeFixtures::TemporaryModelFolder& donor, const char* name) {
        // The old model has to go first: with default options fs::copy reports an error for a file
        // that already exists.
        fs::remove_all(folder.model(name));
        fs::copy(donor.model(name), folder.model(name));
    };
    struct Case {
        const char* name;
        const FacadeFixtures::TemporaryModelFolder* donor;
        const char* replaced;
        const char* firstModel;  // or "tokenizer.json", then the second is the decoder
        const char* secondModel;
        // Both values are the text expected right after "has" in the error message, so they may
        // carry words as well as a number.
        std::string firstValue;
        std::string secondValue;
    };
    // The prefill values are twice the folder widths: the 32-wide donor gives 64 and the 64-wide
    // decoder 128. In the tokenizer case ids count from zero, so 51864 logits cover ids 0 to 51863
    // and an id of 51864 is one too high.
    const Case cases[] = {
        {"mel bins", moreMelBins.get(), "MelSpectrogram", "MelSpectrogram", "AudioEncoder", "128", "80"},
        {"encoder width", narrow.get(), "AudioEncoder", "AudioEncoder", "TextDecoder", "32", "64"},
        {"prefill cache width", narrow.get(), "TextDecoderContextPrefill", "TextDecoderContextPrefill", "TextDecoder",
         "64", "128"},
        {"tokenizer beyond the logits", nullptr, "", "TextDecoder", "tokenizer.json", "51864 logits",
         "token ids up to 51864"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto folder = FacadeFixtures::makeModelFolder();
        // A null donor marks the tokenizer case, where tokenizer files are swapped instead of a
        // model.
        if (testCase.donor) {
            replaceModel(*folder, *testCase.donor, testCase.replaced);
        } else {
            // A multilingual tokenizer has one token more than an English-only decoder has logits.
            const auto multilingual = fs::path(FENDRAL_FIXTURES) / "whisper-multilingual-tokenizer";
            for (const auto* file : {"tokenizer.json", "tokenizer_config.json"}) {
                fs::copy_file(multilingual / file, folder->path() / file, fs::copy_options::overwrite_existing);
            }
        }
        // The tokenizer file lies directly in the folder, while the path of a model comes from the
        // folder's own lookup.
        const auto location = [&](const std::string& name) {
            return name == "tokenizer.json" ? folder->path() / name : folder->model(name);
        };
        ObservedEngine observed(folder->path());
        try {
            observed.engine->loadModels();
            ADD_FAILURE() << "loaded";
        } catch (const ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::modelsUnavailable);
            const auto expected = location(testCase.firstModel).string() + " has " + testCase.firstValue + ", " +
                                  location(testCase.secondModel).string() + " has " + testCase.secondValue;
            // A substring search leaves the wording around the two paths and values free. For mel
            // bins the message has to contain the MelSpectrogram path with "has 128", then the
            // AudioEncoder path with "has 80".
            EXPECT_NE(error.message().find(expected), std::string::npos) << error.message();
        }
        EXPECT_EQ(observed.engine->modelState(), ModelState::loading);
    }
}

TEST(SablonLifecycle, ATokenizerWithoutTimestampTokensLoads) {
    // Early published tokenizer files end at "<|notimestamps|>": fewer ids than the model has logits.
    const auto folder = FacadeFixtures::makeModelFolder("whisper-multilingual-tokenizer");
    const auto file = folder->path() / "tokenizer.json";
    auto data = nlohmann::json::parse(std::ifstream(file));
    auto& added = data["added_tokens"];
    // Ids from 50364 up are removed here and from the vocabulary below, because an id left in
    // either list would still be in the file.
    added.erase(std::remove_if(added.begin(), added.end(),
                               [](const auto& token) { return token["id"].template get<int>() >= 50364; }),
                added.end());
    auto& vocabulary = data["model"]["vocab"];
    for (auto entry = vocabulary.begin(); entry != vocabulary.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // advances by itself only when the entry stays.
        entry = entry.value().template get<int>() >= 50364 ? vocabulary.erase(entry) : std::next(entry);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine reads it.
    std::ofstream(file) << data.dump();

    Engine engine(FacadeFixtures::loadingConfig(folder->path()));
    EXPECT_EQ(engine.modelState(), ModelState::loaded);
    // Ids 0 to 50363 remain, which makes 50364 entries. The first timestamp id is still expected
    // to be 50364, one past the last id in the file, although no such token is listed any more.
    EXPECT_EQ(engine.tokenizer()->vocabularySize(), 50364);
    EXPECT_EQ(engine.tokenizer()->specialTokens().timeTokenBegin, 50364);
}

TEST(SablonLifecycle, EnglishOnlyModelsAreToldByTheirLogitsWidth) {
    const std::pair<const char*, bool> cases[] = {{"whisper-en-tokenizer", false},
                                                  {"whisper-multilingual-tokenizer", true}};
    // The two folders differ only in the tokenizer they are generated with.
    for (const auto& [tokenizer, multilingual] : cases) {
        const auto folder = FacadeFixtures::makeModelFolder(tokenizer);
        Engine engine(FacadeFixtures::loadingConfig(folder->path()));
        EXPECT_EQ(engine.textDecoder()->isModelMultilingual(), multilingual) << tokenizer;
        if (multilingual) {
            const auto [language, probabilities] = engine.detectLangauge(FacadeFixtures::tone(3));
            // The detected language has to be one of the keys of the returned probabilities.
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
    // Turning verbose off wins over the requested debug level. The tokenizer folder, not set here,
    // falls back to the download base.
    EXPECT_EQ(quiet.logLevel(), FendralCore::Logging::LogLevel::none);
    EXPECT_EQ(quiet.tokenizerFolder(), std::filesystem::path("/tmp/base"));
    EXPECT_EQ(quiet.modelCompute(), ::Sablon::ModelComputeOptions());
}

// An engine's level is its own: a quiet engine made later silences no other, and the process's
// shared level is left as it was.
TEST(SablonLifecycle, EachEngineLogsAtItsOwnLevel) {
    using FendralCore::Logging;
    std::mutex mutex;
    std::vector<std::string> messages;
    // The callback belongs to the shared logger and refers to locals of this test, so it is
    // cleared at the end, before they and the engines are destroyed.
    Logging::shared().setLoggingCallback([&](const std::string& message) {
        const std::lock_guard lock(mutex);
        messages.push_back(message);
    });
    const auto& folder = FacadeFixtures::englishModelFolder().path();
    auto config = FacadeFixtures::loadingConfig(folder);
    config.verbose = true;
    config.logLevel = Logging::LogLevel::info;
    Engine talkative(config);
    config.logLevel = Logging::LogLevel::error;
    Engine errorsOnly(config);
    // This engine asks for the most detailed level of the three, so its silence can only come from
    // verbose being off.
    config.verbose = false;
    config.logLevel = Logging::LogLevel::debug;
    Engine quiet(config);
    EXPECT_EQ(Logging::shared().logLevel(), Logging::LogLevel::none);

    const std::pair<Engine*, bool> cases[] = {{&talkative, true}, {&errorsOnly, false}, {&quiet, false}};
    for (const auto& [engine, logs] : cases) {
        {
            // This lock ends with its block, before unloadModels: the logging callback takes the
            // same mutex, which is not recursive, and would deadlock if called on this thread.
            const std::lock_guard lock(mutex);
            messages.clear();
        }
        engine->unloadModels();
        const std::lock_guard lock(mutex);
        // Only this one message is counted, so other log lines do not matter. It has to appear at
        // info level and be held back at error level.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Unloaded all models"), logs ? 1 : 0)
            << static_cast<int>(engine->logLevel());
    }
    Logging::shared().setLoggingCallback(nullptr);
}

// The budget is the engine's: each engine's models compute on a pool of its own size.
TEST(SablonLifecycle, EachEngineKeepsItsThreadBudget) {
    const auto& folder = FacadeFixtures::englishModelFolder();
    auto oneThread = FacadeFixtures::loadingConfig(folder.path());
    oneThread.threadBudget = 1;
    auto threeThreads = FacadeFixtures::loadingConfig(folder.path());
    threeThreads.threadBudget = 3;
    const Engine first(oneThread), second(threeThreads),
        unset({.verbose = false, .download = false});
    for (const auto& [engine, budget] : {std::pair{&first, 1}, {&second, 3}}) {
        EXPECT_EQ(engine->threadBudget(), budget);
        const auto* encoder = dynamic_cast<const Sablon::LoadableModel*>(engine->audioEncoder().get());
        // The assertion stops the test before the next line could dereference a null encoder or
        // model.
        ASSERT_TRUE(encoder && encoder->model());
        EXPECT_EQ(encoder->model()->configuration().workers->threadCount(), budget);
    }
    EXPECT_EQ(unset.threadBudget(), Platform::ML::Primitives::availableProcessors());
    // Zero and negative budgets are rejected by the constructor itself, with no model folder given
    // and so before any load.
    for (const int invalid : {0, -3}) {
        try {
            Engine engine({.verbose = false, .download = false, .threadBudget = invalid});
            FAIL() << "a budget of " << invalid << " threads";
        } catch (const ZovozazOrezi& error) {
            EXPECT_EQ(error.errorCase(), ZovozazOrezi::Case::initializationError);
            EXPECT_EQ(error.message(), "The thread budget is " + std::to_string(invalid) + " threads; it must be at least 1");
        }
    }
}

}  // namespace
