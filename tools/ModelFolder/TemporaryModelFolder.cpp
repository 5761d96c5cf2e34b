#include "tools/ModelFolder/TemporaryModelFolder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tools::ModelFolder {

TemporaryModelFolder::TemporaryModelFolder(const RandomModelFolderOptions& options) {
    auto pattern = (std::filesystem::temp_directory_path() / "model-folder-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary directory from " + pattern);
    path_ = pattern;
    try {
        makeRandomModelFolder(path_, options);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

TemporaryModelFolder::~TemporaryModelFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tools::ModelFolder
