/*
 * Creates a small random-weight model folder on the first call to smallModelFolder and returns the
 * same path on later calls. The folder is removed when the program's static objects are destroyed.
 */
#include "SmallModelFolder.hpp"

#include <unistd.h>

#include <string>

#include "tools/ModelFolder/RandomModelFolder.hpp"

namespace {

class MadeFolder {
public:
    MadeFolder()
        : path_(std::filesystem::temp_directory_path() / ("model-management-small-model-" + std::to_string(::getpid()))) {
        tools::ModelFolder::RandomModelFolderOptions options;
        options.geometry = *tools::ModelFolder::namedGeometry("test-16");
        // A fixed seed keeps the weights repeatable between runs.
        options.seed = 7;
        options.tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer";
        tools::ModelFolder::makeRandomModelFolder(path_, options);
    }
    ~MadeFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& smallModelFolder() {
    // A local static is initialized once, even when several threads make the first call together.
    static const MadeFolder folder;
    return folder.path();
}
