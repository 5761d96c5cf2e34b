#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Sablon/Facade/Sablon.hpp"
#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// The options that build an engine, shared by the commands that transcribe: a model reference or a
// local model folder, and how to run it.
struct EngineOptions {
    std::optional<std::string> model;
    std::optional<std::string> modelFolder;
    std::optional<std::string> tokenizerFolder;
    bool verbose = false;
    std::optional<int> threads;
    bool int8 = false;
    bool fullPrecision = false;

    // Whether the command takes --model and --model-folder, or names its models itself.
    enum class ModelOptions { defined, byCommand };

    // Adds --model and --model-folder (which exclude each other; without either the default model),
    // --tokenizer-folder, --verbose, --threads, --bfloat16, --quantize and --full-precision (which
    // excludes the two before it).
    void define(CLI::App& command, ModelOptions models = ModelOptions::defined);
};

// Checks a --model value: a reference that can name nothing is a usage error, found before anything
// is loaded.
CLI::Validator modelReference();

// A loaded engine whose log lines go to the console's standard error while it lives, when verbose.
class LoadedEngine {
public:
    // Throws what loading throws.
    LoadedEngine(const EngineOptions& options, Console& console);
    ~LoadedEngine();
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    ::Sablon::Sablon& operator*() const { return *engine_; }
    ::Sablon::Sablon* operator->() const { return engine_.get(); }

private:
    std::unique_ptr<::Sablon::Sablon> engine_;
};

}  // namespace tools::sablon
