/*
 * Probes the disk for both forms of a model and prefers the compiled one; a failed probe counts as
 * absent instead of throwing.
 */
#include "FendralCore/ModelManagement/ModelFileLocation.hpp"

#include <system_error>

namespace FendralCore {

std::filesystem::path modelFileLocation(const std::filesystem::path& folder, const std::string& name) {
    const auto compiled = folder / (name + ".mlmodelc");
    const auto package = folder / (name + ".mlpackage/Data/com.apple.CoreML/model.mlmodel");
    std::error_code error;
    const bool compiledExists = std::filesystem::exists(compiled, error);
    const bool packageExists = std::filesystem::exists(package, error);
    // With neither form present the compiled path still comes back.
    return packageExists && !compiledExists ? package : compiled;
}

}  // namespace FendralCore
