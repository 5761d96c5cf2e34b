#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Sablon/Models/ModelVariant.hpp"

namespace Sablon::ModelUtilities {

// The location of model `name` in `folder`: the compiled directory, unless only the package form
// exists. Existence is for the caller to check.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name);

// With `recursive`, a compiled directory of that name anywhere below the folder is found too.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name, bool recursive);

// The first compiled model directly in the folder, else the first package, else nothing.
std::optional<std::filesystem::path> detectModelURL(const std::filesystem::path& folder);

// The size family from the vocabulary size and the encoder width.
ModelVariant detectVariant(std::size_t logitsDim, std::size_t encoderDim);

// Repository file paths to the sorted, unique model folder names they belong to.
std::vector<std::string> formatModelFiles(const std::vector<std::string>& filePaths);

}  // namespace Sablon::ModelUtilities
