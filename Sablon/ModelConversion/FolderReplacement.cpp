/*
 * Builds a folder under a temporary name beside the target and renames it into place, so the
 * target never shows a half-written state during the write. The target is checked before anything
 * is created, and a failure in writing or moving removes the temporary folder. Being siblings,
 * both names share a parent directory, which is what lets a rename do the move.
 */
#include "Sablon/ModelConversion/FolderReplacement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Sablon::ModelConversion {

namespace {

namespace fs = std::filesystem;

// The folder as a name in its parent directory, whatever separators the caller wrote.
fs::path normalised(const fs::path& folder) {
    auto path = fs::absolute(folder).lexically_normal();
    // A trailing separator leaves an empty filename: "/data/models/" becomes "/data/models", so
    // that a sibling name can be formed from it.
    return path.has_filename() ? path : path.parent_path();
}

bool isModelFolderEntry(const fs::directory_entry& entry) {
    const auto name = entry.path().filename().string();
    // Tested before the type checks, which follow links and would accept a link to a directory.
    if (entry.is_symlink()) return false;
    if (entry.is_directory()) {
        return name == "MelSpectrogram.mlmodelc" || name == "AudioEncoder.mlmodelc" || name == "TextDecoder.mlmodelc" ||
               name == "TextDecoderContextPrefill.mlmodelc";
    }
    return entry.is_regular_file() && (name == "tokenizer.json" || name == "tokenizer_config.json");
}

// Replacing a folder removes what it held: only ever what this program could have written.
void requireReplaceable(const fs::path& folder) {
    if (!fs::exists(folder)) return;
    if (!fs::is_directory(folder)) throw std::invalid_argument(folder.string() + " exists and is not a directory");
    // An empty directory passes, as there is no entry to object to.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!isModelFolderEntry(entry)) {
            throw std::invalid_argument(folder.string() + " holds " + entry.path().filename().string() +
                                        ", which is not part of a model folder; the folder is not replaced");
        }
    }
}

// mkdir(2) applies the umask, where mkdtemp(3) would make the folder 0700.
fs::path temporarySibling(const fs::path& folder) {
    std::random_device entropy;
    const auto prefix = folder.parent_path() / ("." + folder.filename().native());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".converting-%08x", entropy());
        auto sibling = prefix;
        sibling += suffix;
        if (::mkdir(sibling.c_str(), 0777) == 0) return sibling;
        // Only a name collision is worth another random suffix; other errors would recur.
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("Cannot create a folder next to " + folder.string() + ": " + std::strerror(errno));
}

// Swaps the two in one step where the file system can; otherwise moves the old folder aside first.
void moveIntoPlace(const fs::path& written, const fs::path& folder) {
    if (!fs::exists(folder)) {
        fs::rename(written, folder);
        return;
    }
    if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange `written` names the old folder, so this deletes the previous
        // contents.
        fs::remove_all(written);
        return;
    }
    const auto aside = temporarySibling(folder);
    // A directory can be renamed onto an empty one, so the sibling just made reserves the name.
    fs::rename(folder, aside);
    try {
        fs::rename(written, folder);
    } catch (...) {
        // Puts the old folder back before the error travels on.
        fs::rename(aside, folder);
        throw;
    }
    fs::remove_all(aside);
}

}  // namespace

std::vector<fs::path> replaceModelFolder(const fs::path& folder,
                                         const std::function<std::vector<fs::path>(const fs::path& into)>& write) {
    const auto target = normalised(folder);
    requireReplaceable(target);
    std::error_code error;
    // The parent has to exist first, because the temporary sibling is created in it.
    fs::create_directories(target.parent_path(), error);
    if (error) throw std::runtime_error("Cannot create " + target.parent_path().string() + ": " + error.message());

    const auto scratch = temporarySibling(target);
    std::vector<fs::path> written;
    try {
        written = write(scratch);
        moveIntoPlace(scratch, target);
    } catch (...) {
        // The error code keeps a failed cleanup from replacing the original exception.
        fs::remove_all(scratch, error);
        throw;
    }
    // The writer's paths point into the temporary folder, which is gone by now:
    // "<scratch>/tokenizer.json" becomes "<folder>/tokenizer.json", with `folder` as the caller
    // spelled it.
    for (auto& file : written) file = folder / file.lexically_relative(scratch);
    return written;
}

}  // namespace Sablon::ModelConversion
