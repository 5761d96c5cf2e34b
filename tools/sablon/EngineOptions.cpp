#include "tools/sablon/EngineOptions.hpp"

namespace tools::sablon {

void EngineOptions::define(CLI::App& command, bool modelFolderRequired) {
    command.add_option("--model-folder", modelFolder, "folder with the MelSpectrogram, AudioEncoder and TextDecoder models")
        ->required(modelFolderRequired)
        ->check(CLI::ExistingDirectory);
    command.add_option("--tokenizer-folder", tokenizerFolder,
                       "where tokenizer.json is looked up (default: the model folder)")
        ->check(CLI::ExistingDirectory);
    command.add_flag("--verbose", verbose, "engine log lines on standard error");
    command.add_option("--threads", threads, "threads for computation (default: one per processor)")
        ->check(CLI::PositiveNumber);
    command.add_flag("--bfloat16", bfloat16,
                     "bfloat16 matrix products on the audio where the processor has AVX512-BF16: faster, a little "
                     "less exact");
}

namespace {

::Sablon::ModelComputeOptions computeOptions(bool bfloat16) {
    ::Sablon::ModelComputeOptions options;
    if (bfloat16) options.encoderProductPrecision = Platform::ML::ProductPrecision::bfloat16;
    return options;
}

std::unique_ptr<::Sablon::Sablon> loadEngine(const EngineOptions& options, Console& console) {
    using LogLevel = FendralCore::Logging::LogLevel;
    const auto& [modelFolder, tokenizerFolder, verbose, threads, bfloat16] = options;
    if (verbose) {
        ::Sablon::Sablon::loggingCallback([&err = console.err](const std::string& line) { err << line << "\n"; });
    }
    ::Sablon::SablonConfig config{
        .modelFolder = modelFolder,
        .tokenizerFolder = tokenizerFolder ? std::optional<std::filesystem::path>(*tokenizerFolder) : std::nullopt,
        .computeOptions = computeOptions(bfloat16),
        .verbose = verbose,
        .logLevel = verbose ? LogLevel::debug : LogLevel::none,
        .load = true,
        .download = false,
        .threadBudget = threads,
    };
    return std::make_unique<::Sablon::Sablon>(config);
}

}  // namespace

LoadedEngine::LoadedEngine(const EngineOptions& options, Console& console) try : engine_(loadEngine(options, console)) {
} catch (...) {
    ::Sablon::Sablon::loggingCallback({});
    throw;
}

LoadedEngine::~LoadedEngine() {
    engine_.reset();
    ::Sablon::Sablon::loggingCallback({});
}

}  // namespace tools::sablon
