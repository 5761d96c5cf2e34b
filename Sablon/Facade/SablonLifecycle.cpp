/*
 * Builds the engine and manages its models from folder lookup to unloading. The constructor fills
 * in default components, lets setupModels find or download the model folder, then optionally
 * prewarms and loads. loadModels reads the components from that folder, checks that they fit
 * together and then loads the tokenizer, whose variant is derived from the widths of the loaded
 * models. Timings and progress are shared between threads under sharedStateMutex_, while the model
 * state is exchanged atomically and reported to a callback. Operations open an operationScope
 * first, so that logging and computation use this engine's level and threads.
 */
#include <chrono>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/ML/Primitives/AvailableProcessors.hpp"
#include "Platform/ML/Primitives/Kernels.hpp"
#include "Platform/ML/Primitives/WorkerPool.hpp"
#include "Sablon/Facade/ModelFolderConsistency.hpp"
#include "Sablon/AudioProcessor/AudioProcessor.hpp"
#include "Sablon/FeatureExtraction/AudioEncoder.hpp"
#include "Sablon/FeatureExtraction/FeatureExtractor.hpp"
#include "Sablon/ModelRepository/ModelHubDefaults.hpp"
#include "Sablon/ModelRepository/ModelRecommendations.hpp"
#include "Sablon/ModelRepository/ModelReference.hpp"
#include "Sablon/ModelRepository/ModelRepositorySearch.hpp"
#include "Sablon/ModelRepository/ModelResolver.hpp"
#include "Sablon/ModelRepository/ModelUnavailable.hpp"
#include "Sablon/Models/LoadableModel.hpp"
#include "Sablon/Models/ModelUtilities.hpp"
#include "Sablon/Models/NumberText.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeker.hpp"
#include "Sablon/TextDecoder/DecodingClock.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/TextDecoder/TextDecoderContextPrefill.hpp"
#include "Sablon/Tokenizer/TokenizerLoader.hpp"
#include "Sablon/Facade/OperationScope.hpp"
// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace Sablon {
namespace {

using FendralCore::Logging;
using FendralCore::ZovozazOrezi;
namespace fs = std::filesystem;

// English-only Whisper models have this many logits.
constexpr std::int64_t englishOnlyLogitsWidth = 51864;

// A component supplied by the caller is shared, not copied, so the caller can still reach it while
// the engine uses it. Default is built only when none was given.
template <typename Component, typename Default>
std::shared_ptr<Component> orDefault(std::shared_ptr<Component> given) {
    if (given) return given;
    return std::make_shared<Default>();
}

// Gives null for a component that does not derive from LoadableModel, such as a caller's own
// implementation, and for an empty pointer. Loading and unloading skip such components. The result
// does not own the component.
LoadableModel* modelBacked(const auto& component) { return dynamic_cast<LoadableModel*>(component.get()); }

// Loads a model-backed component and returns the seconds it took; nothing for other components.
std::optional<double> loadComponent(LoadableModel* component, std::string_view name, const fs::path& location,
                                    Platform::ML::ComputeUnits units, bool prewarmMode,
                                    const std::shared_ptr<Platform::ML::Primitives::WorkerPool>& workers,
                                    Platform::ML::ProductPrecision precision = Platform::ML::ProductPrecision::single,
                                    Platform::ML::WeightPrecision weights = Platform::ML::WeightPrecision::asStored) {
    // An empty result means there was nothing to load. A failed load throws instead, so a returned
    // time always stands for a completed load.
    if (!component) return std::nullopt;
    Logging::debug("Loading", name);
    const auto start = std::chrono::steady_clock::now();
    component->loadModel(location, units, prewarmMode, precision, weights, workers);
    return secondsSince(start);
}

// The engine's own threads: the caller of each operation and a worker for each other thread of the
// budget.
std::shared_ptr<Platform::ML::Primitives::WorkerPool> workersFor(std::optional<int> budget) {
    // The caller's thread counts towards the budget: a budget of 4 gives 3 workers, and a budget
    // of 1 gives none, so the caller does all the work. Zero or less is refused here, before it
    // could become a negative worker count.
    if (budget && *budget < 1) {
        throw ZovozazOrezi::initializationError("The thread budget is " + std::to_string(*budget) +
                                                " threads; it must be at least 1");
    }
    return std::make_shared<Platform::ML::Primitives::WorkerPool>(
        budget.value_or(Platform::ML::Primitives::availableProcessors()) - 1);
}

// A SABLON_ISA the processor cannot follow fails the engine at once, not its first product.
void checkKernels() {
    try {
        // Asking for the active kernels is what brings out an unusable setting. The error is
        // turned into an initializationError, so construction fails in the same way as for a bad
        // thread budget.
        const auto& kernels = Platform::ML::Primitives::activeKernels();
        Logging::debug("Kernels:", std::string(Platform::ML::Primitives::nameOf(kernels.instructionSet)));
    } catch (const Platform::ML::Primitives::InstructionSetError& error) {
        throw ZovozazOrezi::initializationError(error.what());
    }
}

}  // namespace

// An exception from any step here leaves no engine behind. Download or load failures therefore
// reach the caller from the constructor itself, while an engine built without loading can still
// fail later, on first use.
Sablon::Sablon(const SablonConfig& config)
    : logLevel_(config.verbose ? config.logLevel : Logging::LogLevel::none),
      modelCompute_(config.computeOptions.value_or(ModelComputeOptions())),
      audioInputConfig_(config.audioInputConfig.value_or(AudioInputConfig())),
      audioProcessor_(orDefault<AudioProcessing, AudioProcessor>(config.audioProcessor)),
      featureExtractor_(orDefault<FeatureExtracting, FeatureExtractor>(config.featureExtractor)),
      audioEncoder_(orDefault<AudioEncoding, AudioEncoder>(config.audioEncoder)),
      textDecoder_(orDefault<TextDecoding, TextDecoder>(config.textDecoder)),
      segmentSeeker_(orDefault<SegmentSeeking, SegmentSeeker>(config.segmentSeeker)),
      voiceActivityDetector_(config.voiceActivityDetector),
      progress_(std::make_shared<Progress>()),
      tokenizerFolder_(config.tokenizerFolder ? config.tokenizerFolder : config.downloadBase),
      useBackgroundDownloadSession_(config.useBackgroundDownloadSession),
      downloadTokenizer_(config.downloadTokenizer),
      workers_(workersFor(config.threadBudget)) {
    if (config.logitsFilters) {
        // The filter list is set through TextDecoder itself, so it has no effect on another
        // TextDecoding implementation supplied by the caller.
        if (auto* decoder = dynamic_cast<TextDecoder*>(textDecoder_.get())) decoder->setLogitsFilters(config.logitsFilters);
    }
    // Needs logLevel_ and workers_, so it can only be opened once the members are initialised.
    // From here on, the constructor's own logging and loading follow this engine's settings.
    const auto scope = operationScope();
    checkKernels();
    setupModels(config.model, config.downloadBase, config.modelRepo, config.modelToken, config.modelFolder,
                config.download, std::string(remoteConfigName),
                config.modelEndpoint.value_or(defaultModelEndpoint()));
    if (config.prewarm.value_or(false)) {
        Logging::info("Prewarming models...");
        prewarmModels();
    }
    // Only a folder named in the configuration turns loading on by default. One that setupModels
    // resolved or downloaded does not: with just a model name given, the models stay unloaded
    // until load is set or a later operation needs them. An explicit load value wins in both
    // cases.
    if (config.load.value_or(config.modelFolder.has_value())) {
        Logging::info("Loading models...");
        loadModels(false);
    }
}

Sablon::~Sablon() = default;

int Sablon::threadBudget() const { return workers_->threadCount(); }

// Keep the result in a named local for the whole operation; a discarded temporary would end the
// scope at once. The pool is passed as a raw pointer, so the scope must not outlive the engine.
// Scopes nest, as when loadModels calls loadTokenizerIfNeeded.
OperationScope Sablon::operationScope() const {
    return {FendralCore::Logging::Scope(logLevel_), Platform::ML::Primitives::WorkerPool::Scope(workers_.get())};
}

// Returns a copy made under the lock, so the caller's values do not change while another thread
// updates the timings.
TranscriptionTimings Sablon::currentTimings() const {
    const std::lock_guard lock(sharedStateMutex_);
    return currentTimings_;
}

// The lock covers only the pointer. The caller shares ownership, so its Progress stays valid after
// replaceProgress has installed another, but it then no longer is the engine's current one.
std::shared_ptr<Progress> Sablon::progress() const {
    const std::lock_guard lock(sharedStateMutex_);
    return progress_;
}

// Runs the change while the lock is held, so a read and write inside it form one step for other
// threads. Keep the function short, and do not call currentTimings, progress or replaceProgress
// from it, as they take the same mutex.
void Sablon::updateTimings(const std::function<void(TranscriptionTimings&)>& change) {
    const std::lock_guard lock(sharedStateMutex_);
    change(currentTimings_);
}

void Sablon::replaceProgress() {
    const std::lock_guard lock(sharedStateMutex_);
    progress_ = std::make_shared<Progress>();
}

// The exchange returns the state that this very call replaced, so the callback gets a matching
// pair even when threads change the state together. The callback runs on the calling thread,
// before the method returns, so a slow one delays loading.
void Sablon::setModelState(ModelState state) {
    const auto previous = modelState_.exchange(state);
    if (modelStateCallback_) modelStateCallback_(previous, state);
}

// Decides where the models come from, in order: a given folder, a model reference, or a variant
// downloaded from a repository. It only sets modelFolder_; nothing is loaded. The folder is not
// checked here, so a wrong path shows up in loadModels.
void Sablon::setupModels(const std::optional<std::string>& model, const std::optional<fs::path>& downloadBase,
                         const std::optional<std::string>& modelRepo, const std::optional<std::string>& modelToken,
                         const std::optional<std::string>& modelFolder, bool download,
                         const std::string& remoteConfigName, const std::string& endpoint) {
    const auto scope = operationScope();
    if (modelFolder) {
        modelFolder_ = fs::path(*modelFolder);
        return;
    }
    // Without a repository of compiled variants, the model is a reference: a name, a hub repository of
    // a checkpoint or a folder. Not allowed to download, only what is cached serves.
    if (!modelRepo && (model || download)) {
        modelFolder_ = resolvedModelFolder(model.value_or(std::string(defaultModelName)), downloadBase, modelToken,
                                           endpoint, download);
        return;
    }
    // Leaves modelFolder_ empty, for example when a repository is given but downloading is off.
    // Construction still succeeds unless prewarming or loading was requested, because loadModels
    // throws without a folder.
    if (!download) return;
    const auto repo = modelRepo.value_or(std::string(defaultModelRepo));
    try {
        const auto variant = model ? *model
                                   : recommendedRemoteModels(repo, downloadBase, modelToken, remoteConfigName, endpoint)
                                         .defaultModel;
        // The leading colons are needed: inside this method, Sablon names the class and download
        // names the bool parameter.
        modelFolder_ = ::Sablon::download(variant, downloadBase, useBackgroundDownloadSession_, repo, modelToken, endpoint);
    } catch (const std::exception& error) {
        throw ZovozazOrezi::modelsUnavailable(
            "Model not found. Please check the model or repo name and try again.\nError: " + std::string(error.what()));
    }
}

fs::path Sablon::resolvedModelFolder(const std::string& reference, const std::optional<fs::path>& downloadBase,
                                     const std::optional<std::string>& modelToken, const std::string& endpoint,
                                     bool download) const {
    ModelResolverSettings settings;
    if (downloadBase) settings.hub.downloadBase = *downloadBase;
    if (modelToken) settings.hub.token = modelToken;
    settings.hub.endpoint = endpoint;
    // Offline mode is what keeps the promise of no downloads: the resolver still runs, but with
    // the hub limited to what is already cached.
    if (!download) settings.hub.offline = true;
    settings.hub.log = [](const std::string& line) { Logging::debug(line); };
    try {
        Logging::debug("Resolving model " + reference);
        return ModelResolver(std::move(settings)).resolve(ModelReference::parse(reference));
    } catch (const ModelUnavailable& error) {
        // Both an unavailable model and a malformed reference become modelsUnavailable with their
        // own message. Other exceptions pass through unchanged.
        throw ZovozazOrezi::modelsUnavailable(error.what());
    } catch (const InvalidModelReference& error) {
        throw ZovozazOrezi::modelsUnavailable(error.what());
    }
}

void Sablon::prewarmModels() { loadModels(true); }

// Loads every model-backed component in one of two modes. Prewarming stops after the components; a
// full load goes on to check them against each other, load the tokenizer and report the state as
// loaded.
void Sablon::loadModels(bool prewarmMode) {
    const auto scope = operationScope();
    setModelState(prewarmMode ? ModelState::prewarming : ModelState::loading);
    const auto start = std::chrono::steady_clock::now();
    if (!modelFolder_) throw ZovozazOrezi::modelsUnavailable("Model folder is not set.");
    Logging::debug("Loading models from", modelFolder_->string(), "with prewarmMode:", prewarmMode);

    const auto location = [&](const char* name) { return ModelUtilities::detectModelURL(*modelFolder_, name); };
    const auto melLocation = location("MelSpectrogram");
    const auto encoderLocation = location("AudioEncoder");
    const auto decoderLocation = location("TextDecoder");
    const auto prefillLocation = location("TextDecoderContextPrefill");
    // All three are checked before anything is loaded, so a missing file does not leave some
    // components loaded. They must exist even when a caller's own component takes the place of
    // one. The prefill model is optional and is left out here.
    for (const auto& required : {melLocation, encoderLocation, decoderLocation}) {
        if (!fs::exists(required)) throw ZovozazOrezi::modelsUnavailable("Model file not found at " + required.string());
    }

    // Tests whether a time is present, not its value, so a load measured as 0 seconds still
    // counts.
    if (loadComponent(modelBacked(featureExtractor_), "feature extractor", melLocation, modelCompute_.melCompute,
                      prewarmMode, workers_)) {
        Logging::debug("Loaded feature extractor");
    }
    auto* decoder = dynamic_cast<TextDecoder*>(textDecoder_.get());
    if (decoder && fs::exists(prefillLocation)) {
        Logging::debug("Loading text decoder prefill data");
        auto prefill = std::make_shared<TextDecoderContextPrefill>();
        // The decoder receives the object before it is loaded. Both pointers share it, so the data
        // read next is visible to the decoder, which keeps it after this local pointer is gone.
        decoder->setPrefillData(prefill);
        prefill->loadModel(prefillLocation, modelCompute_.prefillCompute, prewarmMode,
                           Platform::ML::ProductPrecision::single, modelCompute_.weightPrecision, workers_);
        Logging::debug("Loaded text decoder prefill data");
    }
    if (const auto seconds = loadComponent(modelBacked(textDecoder_), "text decoder", decoderLocation,
                                           modelCompute_.textDecoderCompute, prewarmMode, workers_,
                                           modelCompute_.encoderProductPrecision, modelCompute_.weightPrecision)) {
        // The conditional picks the field to assign, so prewarming and loading keep separate times
        // and the later load does not overwrite the earlier figure.
        updateTimings([&](auto& timings) { (prewarmMode ? timings.decoderSpecializationTime : timings.decoderLoadTime) = *seconds; });
        Logging::debug("Loaded text decoder in " + fixedDecimals(*seconds) + "s");
    }
    if (const auto seconds = loadComponent(modelBacked(audioEncoder_), "audio encoder", encoderLocation,
                                           modelCompute_.audioEncoderCompute, prewarmMode, workers_,
                                           modelCompute_.encoderProductPrecision, modelCompute_.weightPrecision)) {
        updateTimings([&](auto& timings) { (prewarmMode ? timings.encoderSpecializationTime : timings.encoderLoadTime) = *seconds; });
        Logging::debug("Loaded audio encoder in " + fixedDecimals(*seconds) + "s");
    }

    // Returns before the fit checks and the tokenizer, so prewarming alone sets neither the
    // tokenizer nor the model variant.
    if (prewarmMode) {
        setModelState(ModelState::prewarmed);
        updateTimings([&](auto& timings) { timings.prewarmLoadTime = secondsSince(start); });
        return;
    }
    // Pairs a location with a pointer to the loaded model, or with null when the component is not
    // model-backed. The pointer is borrowed from the component, so it must be used before that
    // component is unloaded.
    const auto folderModel = [](const auto& component, const fs::path& location) {
        const auto* backed = modelBacked(component);
        return FolderModel{location, backed ? &backed->model() : nullptr};
    };
    const auto decoderModel = folderModel(textDecoder_, decoderLocation);
    checkModelsFitTogether(folderModel(featureExtractor_, melLocation), folderModel(audioEncoder_, encoderLocation),
                           decoderModel, folderModel(decoder ? decoder->prefillData() : nullptr, prefillLocation));
    // Has to follow the component loads, because it reads the logits width and the embedding size
    // from the decoder and the encoder. The check after it dereferences tokenizer_, which is why
    // this step throws when those widths are unknown.
    loadTokenizerIfNeeded();
    checkTokenizerFitsDecoder(decoderModel, *tokenizer_);
    setModelState(ModelState::loaded);
    double loading = 0;
    // The total includes an earlier prewarm: 2 seconds of prewarming and 3 of loading give 5. The
    // value is also copied to a local, so the log line below can use it without the lock.
    updateTimings([&](auto& timings) { loading = timings.modelLoading = secondsSince(start) + timings.prewarmLoadTime; });
    Logging::info("Loaded models for whisper size: " + std::string(description(modelVariant_)) + " in " +
                  fixedDecimals(loading) + "s");
}

void Sablon::loadTokenizerIfNeeded() {
    const auto scope = operationScope();
    // An existing tokenizer also skips the variant detection and the multilingual flag below, so
    // both keep the values of the first load.
    if (tokenizer_) {
        Logging::debug("Tokenizer already exists on Sablon, skipping load");
        return;
    }
    const auto* decoder = dynamic_cast<const TextDecoder*>(textDecoder_.get());
    // Only TextDecoder offers a logits width here. With another decoder the width stays empty, and
    // loading ends in tokenizerUnavailable.
    const auto logitsWidth = decoder ? decoder->logitsSize() : std::nullopt;
    const auto encoderWidth = audioEncoder_->embedSize();
    if (!logitsWidth || !encoderWidth) throw ZovozazOrezi::tokenizerUnavailable();
    // A width of 51864 marks the model as English-only; any other, such as 51865, makes it
    // multilingual. Language detection refuses to run when this flag is false.
    textDecoder_->setIsModelMultilingual(*logitsWidth != englishOnlyLogitsWidth);
    modelVariant_ = ModelUtilities::detectVariant(static_cast<std::size_t>(*logitsWidth),
                                                  static_cast<std::size_t>(*encoderWidth));
    Logging::debug("Loading tokenizer for", description(modelVariant_));
    const auto start = std::chrono::steady_clock::now();

    std::vector<fs::path> searchPaths;
    // The model folder comes first, then the cache location for the variant. Without a model
    // folder the list stays empty, and only tokenizerFolder_ and the download setting guide the
    // search.
    if (modelFolder_) searchPaths = {*modelFolder_, ModelUtilities::tokenizerCacheLocation(modelVariant_, modelFolder_)};
    auto tokenizer = ModelUtilities::loadTokenizer(modelVariant_, tokenizerFolder_, searchPaths,
                                                   useBackgroundDownloadSession_, downloadTokenizer_);
    const auto seconds = secondsSince(start);
    updateTimings([&](auto& timings) { timings.tokenizerLoadTime = seconds; });
    // Assigned only once loading has succeeded. If loadTokenizer throws, tokenizer_ stays empty
    // and the next call tries again.
    tokenizer_ = std::move(tokenizer);
    textDecoder_->setTokenizer(tokenizer_);
    Logging::debug("Loaded tokenizer in " + fixedDecimals(seconds) + "s");
}

// Releases the model-backed components but keeps the objects, modelFolder_ and tokenizer_. A later
// loadModels can therefore fill the same components again and skips the tokenizer.
void Sablon::unloadModels() {
    const auto scope = operationScope();
    setModelState(ModelState::unloading);
    if (auto* model = modelBacked(featureExtractor_)) model->unloadModel();
    if (auto* model = modelBacked(audioEncoder_)) model->unloadModel();
    if (auto* model = modelBacked(textDecoder_)) model->unloadModel();
    setModelState(ModelState::unloaded);
    Logging::info("Unloaded all models");
}

// Resets the timings only, including the load and prewarm times; models, tokenizer and progress
// are untouched. A full load after this no longer counts an earlier prewarm in its total.
void Sablon::clearState() {
    updateTimings([](auto& timings) { timings = TranscriptionTimings(); });
}

// The callback is set on the shared Logging object, not on this engine, so it replaces the one in
// use for other engines too.
void Sablon::loggingCallback(FendralCore::Logging::Callback callback) {
    Logging::shared().setLoggingCallback(std::move(callback));
}

}  // namespace Sablon
