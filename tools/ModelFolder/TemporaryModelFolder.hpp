#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/ModelFolder/RandomModelFolder.hpp"

namespace tools::ModelFolder {

// A seeded random model folder in a fresh temporary directory, removed with everything in it on
// destruction: for tests and benchmarks that make their models as they run.
class TemporaryModelFolder {
public:
    // Throws std::runtime_error when the directory cannot be made or the folder written.
    explicit TemporaryModelFolder(const RandomModelFolderOptions& options);
    ~TemporaryModelFolder();
    TemporaryModelFolder(const TemporaryModelFolder&) = delete;
    TemporaryModelFolder& operator=(const TemporaryModelFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The directory of one model by base name: "MelSpectrogram", "AudioEncoder", "TextDecoder", ...
    std::filesystem::path model(std::string_view name) const { return path_ / (std::string(name) + ".mlmodelc"); }

private:
    std::filesystem::path path_;
};

// A random folder of a named geometry ("tiny", "base", ...) with the tokenizer of that directory,
// seed 1, its matrices stored as int8 when asked: made on first use and kept until the program ends,
// for benchmarks that share it.
const std::filesystem::path& sharedModelFolder(const std::string& geometry,
                                               const std::filesystem::path& tokenizerDirectory,
                                               bool int8Weights = false);

}  // namespace tools::ModelFolder
