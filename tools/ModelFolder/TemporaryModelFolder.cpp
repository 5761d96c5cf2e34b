/*
 * Ties a generated model folder to the lifetime of an object, and keeps a cache of such objects
 * for callers that can share one. sharedModelFolder builds a folder the first time a combination
 * of geometry, tokenizer directory and int8 flag is asked for.
 */
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

namespace tools::ModelFolder {

TemporaryModelFolder::TemporaryModelFolder(const RandomModelFolderOptions& options) {
    auto pattern = (std::filesystem::temp_directory_path() / "model-folder-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary directory from " + pattern);
    path_ = pattern;
    try {
        makeRandomModelFolder(path_, options);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the partly filled directory is
        // removed here.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

TemporaryModelFolder::~TemporaryModelFolder() {
    // Throwing from a destructor would end the program, so a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

const std::filesystem::path& sharedModelFolder(const std::string& geometry,
                                               const std::filesystem::path& tokenizerDirectory, bool int8Weights) {
    static std::map<std::tuple<std::string, std::filesystem::path, bool>, std::unique_ptr<TemporaryModelFolder>>
        folders;
    // The lookup inserts an empty pointer for a new key. When building fails it stays empty, and
    // the next call tries again.
    auto& folder = folders[{geometry, tokenizerDirectory, int8Weights}];
    if (!folder) {
        RandomModelFolderOptions options;
        // An unknown name throws std::bad_optional_access here.
        options.geometry = namedGeometry(geometry).value();
        options.seed = 1;
        options.tokenizerDirectory = tokenizerDirectory;
        options.int8Weights = int8Weights;
        folder = std::make_unique<TemporaryModelFolder>(options);
    }
    return folder->path();
}

}  // namespace tools::ModelFolder
