#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/ModelFolder/RandomModelFolder.hpp"

namespace Platform::ML::Testing {

// A model folder with seeded random weights in a fresh temporary directory, removed again on
// destruction. The default is a tiny multilingual model (width 64, two layers) that is made in a
// few milliseconds; link ModelFolderWriter to use it.
class TemporaryModelFolder {
public:
    struct Options {
        std::string geometry = "test-64";
        std::uint64_t seed = 1;
        // A folder of the shared test fixtures.
        std::string tokenizer = "whisper-multilingual-tokenizer";
        std::int64_t melBins = 80;
        bool includePrefill = true;
        bool alignmentHeads = true;
    };

    TemporaryModelFolder() : TemporaryModelFolder(Options{}) {}

    explicit TemporaryModelFolder(const Options& options) {
        auto pattern = (std::filesystem::temp_directory_path() / "model-folder-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
        path_ = pattern;
        tools::ModelFolder::RandomModelFolderOptions folderOptions;
        folderOptions.geometry = tools::ModelFolder::namedGeometry(options.geometry).value();
        folderOptions.geometry.numMelBins = options.melBins;
        folderOptions.seed = options.seed;
        folderOptions.tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / options.tokenizer;
        folderOptions.includePrefill = options.includePrefill;
        if (!options.alignmentHeads) folderOptions.alignmentHeads.emplace();
        tools::ModelFolder::makeRandomModelFolder(path_, folderOptions);
    }

    ~TemporaryModelFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    TemporaryModelFolder(const TemporaryModelFolder&) = delete;
    TemporaryModelFolder& operator=(const TemporaryModelFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The directory of one model, by base name: "MelSpectrogram", "AudioEncoder", "TextDecoder", ...
    std::filesystem::path model(std::string_view name) const { return path_ / (std::string(name) + ".mlmodelc"); }

private:
    std::filesystem::path path_;
};

}  // namespace Platform::ML::Testing
