#pragma once

#include <filesystem>
#include <string>

namespace FendralCore {

// Where model `name` lives in a model folder: its compiled directory, unless only the package form
// exists there. Existence is for the caller to check.
std::filesystem::path modelFileLocation(const std::filesystem::path& folder, const std::string& name);

}  // namespace FendralCore
