/*
 * Turns a model's name and optional version and variant into a download glob, display texts and a
 * folder path, and finds the base folder again from a path inside the model.
 */
#include "FendralCore/ModelManagement/ModelInfo.hpp"

#include <iterator>

#include "FendralCore/Utilities/ComputeUnitsDescription.hpp"

namespace FendralCore {

std::string ModelInfo::downloadPattern() const {
    return name + "/" + version.value_or("*") + "/" + variant.value_or("*") + "/*";
}

std::string ModelInfo::description() const {
    std::string text = name;
    for (const auto& level : {version, variant}) {
        if (level) text += "/" + *level;
    }
    return text;
}

std::string ModelInfo::debugDescription() const {
    return "ModelInfo(name: " + name + ", version: " + version.value_or("nil") +
           ", variant: " + variant.value_or("nil") +
           ", computeUnit: " + std::string(FendralCore::description(computeUnits)) + ")";
}

std::filesystem::path ModelInfo::modelURL(const std::filesystem::path& baseURL) const {
    auto url = baseURL / name;
    if (version) url /= *version;
    if (variant) url /= *variant;
    return url;
}

std::optional<std::filesystem::path> ModelInfo::findBaseFolder(const std::filesystem::path& location) const {
    auto current = location;
    // A lone component has no parent folder to return, so the walk stops there; with name "a",
    // "x/a/b" gives "x".
    while (std::distance(current.begin(), current.end()) >= 2) {
        if (current.filename() == name) return current.parent_path();
        current = current.parent_path();
    }
    return std::nullopt;
}

}  // namespace FendralCore
