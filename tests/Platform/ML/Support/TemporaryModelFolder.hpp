#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace Platform::ML::Testing {

// A seeded random model folder for tests, in a temporary directory removed on destruction. The default
// is a tiny multilingual model (width 64, two layers) made in a few milliseconds; link
// ModelFolderWriter to use it.
class TemporaryModelFolder : public tools::ModelFolder::TemporaryModelFolder {
public:
    struct Options {
        std::string geometry = "test-64";
        std::uint64_t seed = 1;
        // A folder of the shared test fixtures.
        std::string tokenizer = "whisper-multilingual-tokenizer";
        std::int64_t melBins = 80;
        bool includePrefill = true;
        bool alignmentHeads = true;
        bool int8Weights = false;
    };

    TemporaryModelFolder() : TemporaryModelFolder(Options{}) {}
    explicit TemporaryModelFolder(const Options& options)
        : tools::ModelFolder::TemporaryModelFolder(folderOptions(options)) {}

private:
    static tools::ModelFolder::RandomModelFolderOptions folderOptions(const Options& options) {
        tools::ModelFolder::RandomModelFolderOptions folder;
        folder.geometry = tools::ModelFolder::namedGeometry(options.geometry).value();
        folder.geometry.numMelBins = options.melBins;
        folder.seed = options.seed;
        folder.tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / options.tokenizer;
        folder.includePrefill = options.includePrefill;
        folder.int8Weights = options.int8Weights;
        if (!options.alignmentHeads) folder.alignmentHeads.emplace();
        return folder;
    }
};

}  // namespace Platform::ML::Testing
