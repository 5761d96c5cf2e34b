/*
 * Finds model files on disk, reads tensor sizes from a loaded model's description, and maps sizes
 * and folder names to model variants. The lookups report failure through an empty optional or a
 * fallback value, and the file searches use error codes in place of filesystem exceptions. The
 * path overloads differ in what they fall back to, so a returned path need not exist.
 */
#include "Sablon/Models/ModelUtilities.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Utilities/TextUtilities.hpp"

namespace Sablon::ModelUtilities {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view compiledExtension = ".mlmodelc";
// Appended to a model name, this leads to the model file inside a package, not to the package
// folder.
constexpr std::string_view packageModelFile = ".mlpackage/Data/com.apple.CoreML/model.mlmodel";

// A path that cannot be examined counts as absent.
bool existsQuietly(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Returns the first match the walk meets; sibling order is unspecified, so with several matches
// the choice may vary.
std::optional<fs::path> findBelow(const fs::path& folder, const std::string& directoryName) {
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    // The error code ends the walk quietly: a missing folder or a failed step leads to the empty
    // result.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        if (walk->path().filename() == directoryName) return walk->path();
    }
    return std::nullopt;
}

// The index in declaration order of the first variant whose description the name contains.
std::optional<std::size_t> firstVariantIndex(const std::string& name) {
    for (std::size_t index = 0; index < allModelVariants.size(); ++index) {
        if (name.find(description(allModelVariants[index])) != std::string::npos) return index;
    }
    return std::nullopt;
}

// Expects a folder name that ends in "/", which formatModelFiles adds.
bool containsVariantMarker(const std::string& folderName) {
    return std::any_of(allModelVariants.begin(), allModelVariants.end(), [&](ModelVariant variant) {
        std::string marker(description(variant));
        // The slash forces the variant to end the name: for a description "base", "x-base/"
        // matches but "x-base_old/" does not. Large variants may carry a suffix.
        if (marker.find("large") == std::string::npos) marker += "/";
        return folderName.find(marker) != std::string::npos;
    });
}

// Folders of earlier variants first; within one variant (or none), by text; unmatched names last.
bool variantOrder(const std::string& left, const std::string& right) {
    const auto leftIndex = firstVariantIndex(left);
    const auto rightIndex = firstVariantIndex(right);
    // Also covers two unmatched names, since two empty optionals compare equal. The sort needs
    // such a consistent strict ordering.
    if (leftIndex == rightIndex) return left < right;
    if (!leftIndex) return false;
    if (!rightIndex) return true;
    return *leftIndex < *rightIndex;
}

// Empty for an unknown name, a feature that is not a constrained multi-array, or a position past
// the shape. Positions count from 0: position 1 of {1, 80, 3000} is 80.
std::optional<std::int64_t> dimension(const Platform::ML::FeatureDescriptions& descriptions, std::string_view name,
                                      std::size_t position) {
    const auto entry = descriptions.find(name);
    if (entry == descriptions.end()) return std::nullopt;
    const Platform::ML::FeatureDescription& feature = entry->second;
    if (feature.type != Platform::ML::FeatureType::multiArray || !feature.multiArrayConstraint) return std::nullopt;
    const auto& shape = feature.multiArrayConstraint->shape;
    if (position >= shape.size()) return std::nullopt;
    return shape[position];
}

}  // namespace

std::optional<std::int64_t> getModelInputDimension(const std::optional<Platform::ML::Model>& model,
                                                   std::string_view name, std::size_t position) {
    if (!model) return std::nullopt;
    return dimension(model->description().inputDescriptionsByName, name, position);
}

std::optional<std::int64_t> getModelOutputDimension(const std::optional<Platform::ML::Model>& model,
                                                    std::string_view name, std::size_t position) {
    if (!model) return std::nullopt;
    return dimension(model->description().outputDescriptionsByName, name, position);
}

// The compiled form wins when both exist, and its path is also the answer when neither does.
fs::path detectModelURL(const fs::path& folder, const std::string& name) {
    const fs::path compiled = folder / (name + std::string(compiledExtension));
    const fs::path package = folder / (name + std::string(packageModelFile));
    if (existsQuietly(package) && !existsQuietly(compiled)) return package;
    return compiled;
}

// The recursive search looks for compiled models only; if none turns up, the direct path is
// returned although nothing exists there.
fs::path detectModelURL(const fs::path& folder, const std::string& name, bool recursive) {
    if (!recursive) return detectModelURL(folder, name);
    const std::string directoryName = name + std::string(compiledExtension);
    const fs::path direct = folder / directoryName;
    if (existsQuietly(direct)) return direct;
    return findBelow(folder, directoryName).value_or(direct);
}

std::optional<fs::path> detectModelURL(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator list(folder, error), end; !error && list != end; list.increment(error)) {
        entries.push_back(list->path());
    }
    // Directory order is arbitrary; sorting makes "first" mean the same on every run.
    std::sort(entries.begin(), entries.end());
    // Extension is the outer loop, so any compiled model beats a package: of a.mlpackage and
    // b.mlmodelc, the second is chosen.
    for (const std::string_view extension : {std::string_view(".mlmodelc"), std::string_view(".mlpackage")}) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const fs::path& entry) { return entry.extension() == extension; });
        if (found != entries.end()) return *found;
    }
    return std::nullopt;
}

// Vocabulary size decides first, encoder width second: 51865 with 1280 gives largev2, while 51866
// gives largev3 at any width. An unlisted width silently falls to the base variant; just an
// unknown vocabulary size is logged.
ModelVariant detectVariant(std::size_t logitsDim, std::size_t encoderDim) {
    switch (logitsDim) {
        case 51864:
            switch (encoderDim) {
                case 384: return ModelVariant::tinyEn;
                case 768: return ModelVariant::smallEn;
                case 1024: return ModelVariant::mediumEn;
                default: return ModelVariant::baseEn;  // there is no English-only large model
            }
        case 51865:
            switch (encoderDim) {
                case 384: return ModelVariant::tiny;
                case 768: return ModelVariant::small;
                case 1024: return ModelVariant::medium;
                case 1280: return ModelVariant::largev2;
                default: return ModelVariant::base;
            }
        case 51866:
            return ModelVariant::largev3;
        default:
            FendralCore::Logging::error("Unrecognized vocabulary size: " + std::to_string(logitsDim) +
                                        ", defaulting to base variant");
            return ModelVariant::base;
    }
}

// Reduces paths to their distinct top folders: "x-tiny/a" and "x-tiny/b" yield "x-tiny" once,
// provided a variant marker matches.
std::vector<std::string> formatModelFiles(const std::vector<std::string>& filePaths) {
    std::set<std::string> folders;
    for (const std::string& path : filePaths) {
        // Without a slash, find gives npos and substr keeps the whole path.
        const std::string folder = path.substr(0, path.find('/')) + "/";
        if (containsVariantMarker(folder)) folders.insert(FendralCore::trimmingFromEnd(folder, '/', 1));
    }
    std::vector<std::string> sorted(folders.begin(), folders.end());
    std::stable_sort(sorted.begin(), sorted.end(), variantOrder);
    return sorted;
}

}  // namespace Sablon::ModelUtilities
