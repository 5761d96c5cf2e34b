#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ML/Model.hpp"
#include "Sablon/Models/ModelVariant.hpp"

namespace Sablon::ModelUtilities {

// The location of model `name` in `folder`: the compiled directory, unless only the package form
// exists. Existence is for the caller to check.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name);

// With `recursive`, a compiled directory of that name anywhere below the folder is found too.
std::filesystem::path detectModelURL(const std::filesystem::path& folder, const std::string& name, bool recursive);

// The first compiled model directly in the folder, else the first package, else nothing.
std::optional<std::filesystem::path> detectModelURL(const std::filesystem::path& folder);

// Dimension `position` of the named input (output) feature's shape constraint. Nothing for an absent
// model, a missing or non-array feature, a feature without a constraint, or a position past its shape.
std::optional<std::int64_t> getModelInputDimension(const std::optional<Platform::ML::Model>& model,
                                                   std::string_view name, std::size_t position);
std::optional<std::int64_t> getModelOutputDimension(const std::optional<Platform::ML::Model>& model,
                                                    std::string_view name, std::size_t position);

// The size family from the vocabulary size and the encoder width.
ModelVariant detectVariant(std::size_t logitsDim, std::size_t encoderDim);

// Repository file paths to the sorted, unique model folder names they belong to.
std::vector<std::string> formatModelFiles(const std::vector<std::string>& filePaths);

}  // namespace Sablon::ModelUtilities
