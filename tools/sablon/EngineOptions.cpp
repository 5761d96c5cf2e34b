/*
 * Defines the flags that choose a model and how it computes, and loads the engine from them.
 * Validators refuse bad thread counts and model references while parsing, before anything is
 * downloaded or loaded. Loading settles on a folder, fills the engine's configuration and
 * constructs the engine. The log callback belongs to the engine class rather than to one engine,
 * so the owner of a loaded engine removes it both when loading fails and when the engine goes.
 */
#include "tools/sablon/EngineOptions.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "Sablon/Facade/ThreadLimit.hpp"
#include "Sablon/ModelRepository/ModelReference.hpp"
#include "Sablon/Tokenizer/TokenizerLoader.hpp"
#include "tools/sablon/ModelChoice.hpp"

namespace tools::sablon {

namespace {

// The limit is read once, so the check, its message and the range in the help agree.
CLI::Validator threadCount() {
    const int most = ::Sablon::mostThreads();
    return CLI::Validator(
        [most](const std::string& text) -> std::string {
            int count = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            // A number too large for an int is reported by from_chars as an error and leaves count
            // at 0. It is therefore tested here, to get the same message as a count above the
            // limit.
            if (error == std::errc::result_out_of_range || (error == std::errc() && count > most)) {
                return ::Sablon::tooManyThreads(text);
            }
            // "4x" stops before the end of the text, "abc" does not parse, and "0" and "-2" are
            // below 1.
            if (error != std::errc() || end != text.data() + text.size() || count < 1) {
                return "a number of threads from 1 to " + std::to_string(most) + ", not " + text;
            }
            return {};
        },
        "1.." + std::to_string(most));
}

std::string modelNames() {
    std::string names;
    for (const auto name : ::Sablon::shortModelNames()) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

}  // namespace

// Only the form of the reference is checked, by parsing it and dropping the result.
CLI::Validator modelReference() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            try {
                ::Sablon::ModelReference::parse(text);
                return {};
            } catch (const ::Sablon::InvalidModelReference& error) {
                return error.what();
            }
        },
        "MODEL");
}

void EngineOptions::define(CLI::App& command, ModelOptions models) {
    if (models == ModelOptions::defined) {
        // The option is kept so that --model-folder can exclude it: a run names its model in one
        // way only.
        auto* reference = command.add_option(
            "--model", model,
            "the model: a name (" + modelNames() + "), a hub repository such as openai/whisper-base.en, a checkpoint "
            "folder or a model folder; downloaded and converted once, then cached (default: " +
                std::string(::Sablon::defaultModelName) + ")")
            ->check(modelReference());
        command.add_option("--model-folder", modelFolder, "folder with the MelSpectrogram, AudioEncoder and TextDecoder models")
            ->check(CLI::ExistingDirectory)
            ->excludes(reference);
    }
    command.add_option("--tokenizer-folder", tokenizerFolder,
                       "where tokenizer.json is looked up (default: the model folder)")
        ->check(CLI::ExistingDirectory);
    command.add_flag("--verbose", verbose, "engine log lines on standard error");
    command.add_option("--threads", threads, "threads for computation (default: one per processor, at most four per "
                                             "processor)")
        ->check(threadCount());
    // Kept for the scripts that ask for what is now the default.
    auto* bfloat16Flag = command.add_flag("--bfloat16")->description(
        "bfloat16 matrix products on the audio where the processor has AVX512-BF16 (the default): faster, a "
        "little less exact");
    // The callback captures this object, so it must not move between define and the end of
    // parsing. IsMember admits a single word, so the callback need not look at its argument.
    auto* quantize = command.add_option_function<std::string>(
                            "--quantize", [this](const std::string&) { int8 = true; },
                            "int8: round a half-precision folder's matrices to int8 at load (half their memory, "
                            "faster products, a little less exact)")
                         ->check(CLI::IsMember({"int8"}));
    command.add_flag("--full-precision", fullPrecision,
                     "half-precision weights and single-precision products, as the reference computes: slower")
        ->excludes(bfloat16Flag)
        ->excludes(quantize);
}

namespace {

::Sablon::ModelComputeOptions computeOptions(bool fullPrecision, bool int8) {
    // Default-constructed options stand for full precision. The parser already keeps the flag
    // apart from --quantize; here it would win over int8 too.
    if (fullPrecision) return {};
    auto options = ::Sablon::ModelComputeOptions::measuredDefault();
    if (int8) options.weightPrecision = Platform::ML::WeightPrecision::int8;
    return options;
}

std::unique_ptr<::Sablon::Sablon> loadEngine(const EngineOptions& options, Console& console) {
    using LogLevel = FendralCore::Logging::LogLevel;
    // The names are bound by position, so they must follow the order in which EngineOptions
    // declares its members. Swapping two members of the same type there would swap their meaning
    // here without a compile error.
    const auto& [model, modelFolder, tokenizerFolder, verbose, threads, int8, fullPrecision] = options;
    // Installed before the engine is constructed, so that the lines logged during loading are
    // shown too. It keeps a reference to the console's error stream, which must therefore outlive
    // the engine.
    if (verbose) {
        ::Sablon::Sablon::loggingCallback([&err = console.err](const std::string& line) { err << line << "\n"; });
    }
    // A given folder is used as it is. Otherwise the reference or the default name is resolved to
    // a local folder first, which is why the configuration below turns the engine's own downloads
    // off.
    const auto folder =
        modelFolder ? *modelFolder : resolveModel(model.value_or(std::string(::Sablon::defaultModelName)), console).string();
    ::Sablon::SablonConfig config{
        .modelFolder = folder,
        .tokenizerFolder = tokenizerFolder ? std::optional<std::filesystem::path>(*tokenizerFolder) : std::nullopt,
        .computeOptions = computeOptions(fullPrecision, int8),
        .verbose = verbose,
        .logLevel = verbose ? LogLevel::debug : LogLevel::none,
        .load = true,
        .download = false,
        .downloadTokenizer = false,
        .threadBudget = threads,
    };
    try {
        return std::make_unique<::Sablon::Sablon>(config);
    } catch (const ::Sablon::ModelUtilities::TokenizerFilesMissing& error) {
        // Rethrown with advice in terms of this program's flags, which the engine does not know.
        throw std::runtime_error(std::string(error.what()) + ". Put " + error.missingFile() +
                                 " into the model folder, or name the model with --model to have it converted with its "
                                 "tokenizer.");
    }
}

}  // namespace

// The destructor does not run for an object whose constructor threw, so the handler has to remove
// the callback itself.
LoadedEngine::LoadedEngine(const EngineOptions& options, Console& console) try : engine_(loadEngine(options, console)) {
} catch (...) {
    ::Sablon::Sablon::loggingCallback({});
    throw;
}

LoadedEngine::~LoadedEngine() {
    // The engine goes first, so that what it logs while shutting down still reaches the callback.
    engine_.reset();
    ::Sablon::Sablon::loggingCallback({});
}

}  // namespace tools::sablon
