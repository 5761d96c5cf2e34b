#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/ML/ComputeUnits.hpp"

namespace FendralCore {

// One model of a repository: its top folder, optionally narrowed to a version and a variant folder.
struct ModelInfo {
    std::optional<std::string> version;
    std::optional<std::string> variant;
    std::string name;
    Platform::ML::ComputeUnits computeUnits = Platform::ML::ComputeUnits::all;

    // "name/version/variant/*" with "*" for an absent level.
    std::string downloadPattern() const;
    // The present levels joined with "/".
    std::string description() const;
    std::string debugDescription() const;
    std::filesystem::path modelURL(const std::filesystem::path& baseURL) const;
    // The parent of the nearest enclosing folder called `name`, walking upwards from `location`.
    std::optional<std::filesystem::path> findBaseFolder(const std::filesystem::path& location) const;
};

}  // namespace FendralCore
