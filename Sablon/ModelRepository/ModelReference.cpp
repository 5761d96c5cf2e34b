/*
 * Turns the text a user gives for a model into a folder or a hub repository id. The checks run
 * from the most concrete to the least: an existing directory, a short name, then the owner/name
 * form. Text that fits none of them ends in an error whose wording depends on whether it looks
 * like a path.
 */
#include "Sablon/ModelRepository/ModelReference.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace Sablon {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 11> names = {"tiny",     "tiny.en",  "base",      "base.en",
                                                    "small",    "small.en", "medium",    "medium.en",
                                                    "large-v2", "large-v3", "turbo"};

// "turbo" is the one name that differs from its repository's suffix; "base.en" simply becomes
// openai/whisper-base.en.
std::string repositoryOfShortName(std::string_view name) {
    return "openai/whisper-" + std::string(name == "turbo" ? "large-v3-turbo" : name);
}

// Parts made only of dots are refused, so "../model" does not pass as a repository id. The cast to
// unsigned char is needed because isalnum is undefined for negative char values.
bool isRepositoryPart(std::string_view part) {
    if (part.empty() || part.find_first_not_of('.') == std::string_view::npos) return false;
    return std::all_of(part.begin(), part.end(), [](char character) {
        return std::isalnum(static_cast<unsigned char>(character)) || character == '.' || character == '_' ||
               character == '-';
    });
}

// Splits at the first slash; in "a/b/c" the second part is "b/c", whose slash isRepositoryPart
// refuses.
bool isRepositoryId(std::string_view text) {
    const auto slash = text.find('/');
    return slash != std::string_view::npos && isRepositoryPart(text.substr(0, slash)) &&
           isRepositoryPart(text.substr(slash + 1));
}

bool isPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The decoder directory is looked for first, so a folder holding both markers counts as a model
// folder.
ModelReference folderReference(const fs::path& folder) {
    if (isPresent(folder / "TextDecoder.mlmodelc")) return {ModelReference::Kind::modelFolder, folder, {}};
    if (isPresent(folder / "config.json")) return {ModelReference::Kind::checkpointFolder, folder, {}};
    throw InvalidModelReference(folder.string() +
                                " is neither a model folder (no TextDecoder.mlmodelc) nor a checkpoint (no config.json)");
}

std::string shortNameList() {
    std::string list;
    for (const auto name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

std::span<const std::string_view> shortModelNames() { return names; }

ModelReference ModelReference::parse(std::string_view text) {
    if (text.empty()) throw InvalidModelReference("The model reference is empty");
    const fs::path path{std::string(text)};
    std::error_code error;
    // An existing directory is settled here: one called "small" with neither marker throws instead
    // of falling through to the short name. With the error code overload, a path that cannot be
    // examined counts as no directory.
    if (fs::is_directory(path, error)) return folderReference(path);
    if (std::find(names.begin(), names.end(), text) != names.end()) {
        return {Kind::hubRepository, {}, repositoryOfShortName(text)};
    }
    // A leading dot marks a relative path, so ".models/base" is reported below as a missing
    // folder, although both its parts would be valid.
    if (isRepositoryId(text) && !text.starts_with('.')) return {Kind::hubRepository, {}, std::string(text)};
    if (text.find('/') != std::string_view::npos || text.starts_with('.') || text.starts_with('~')) {
        throw InvalidModelReference("No such folder: " + std::string(text));
    }
    throw InvalidModelReference("Unknown model \"" + std::string(text) + "\": name a model folder, a checkpoint folder, a " +
                                "hub repository such as openai/whisper-base, or one of " + shortNameList());
}

std::string ModelReference::description() const {
    return kind == Kind::hubRepository ? repoId : folder.string();
}

}  // namespace Sablon
