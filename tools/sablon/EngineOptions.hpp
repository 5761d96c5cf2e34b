#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "Sablon/Facade/Sablon.hpp"
#include "tools/sablon/Console.hpp"

namespace tools::sablon {

// The options that build an engine from a local model folder, shared by the commands that transcribe.
struct EngineOptions {
    std::string modelFolder;
    std::optional<std::string> tokenizerFolder;
    bool verbose = false;
    std::optional<int> threads;
    bool bfloat16 = false;
    bool int8 = false;

    // Adds --model-folder (required unless told otherwise), --tokenizer-folder, --verbose, --threads,
    // --bfloat16 and --quantize.
    void define(CLI::App& command, bool modelFolderRequired = true);
};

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
