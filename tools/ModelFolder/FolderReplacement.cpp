/*
 * Replaces a model folder as a whole by having the caller write into a temporary sibling and then
 * swapping it in. The target is checked before anything is created, and the sibling shares its
 * parent directory so that renaming normally stays within one file system. A failure during
 * writing or moving removes the sibling and passes the exception on.
 */
#include "tools/convert-checkpoint/FolderReplacement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tools::ConvertCheckpoint {

namespace {

namespace fs = std::filesystem;

// The folder as a name in its parent directory, whatever separators the caller wrote.
fs::path normalised(const fs::path& folder) {
    auto path = fs::absolute(folder).lexically_normal();
    // A trailing separator leaves an empty file name: "/a/b/" has to become "/a/b" for parent_path
    // and filename to describe the folder itself.
    return path.has_filename() ? path : path.parent_path();
}

bool isModelFolder(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".mlmodelc") return true;
    }
    return false;
}

// Replacing a folder removes what it held: only ever one this program could have written.
void requireReplaceable(const fs::path& folder) {
    if (!fs::exists(folder)) return;
    if (!fs::is_directory(folder)) throw std::invalid_argument(folder.string() + " exists and is not a directory");
    if (!fs::is_empty(folder) && !isModelFolder(folder)) {
        throw std::invalid_argument(folder.string() + " is neither empty nor a model folder; it is not replaced");
    }
}

fs::path temporarySibling(const fs::path& folder) {
    auto pattern = (folder.parent_path() / ("." + folder.filename().string() + ".converting-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("Cannot create a folder next to " + folder.string() + ": " + std::strerror(errno));
    }
    return pattern;
}

// Swaps the two in one step where the file system can; otherwise moves the old folder aside first.
void moveIntoPlace(const fs::path& written, const fs::path& folder) {
    if (!fs::exists(folder)) {
        fs::rename(written, folder);
        return;
    }
    if (::renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange, this path holds the old folder.
        fs::remove_all(written);
        return;
    }
    const auto aside = temporarySibling(folder);
    // aside is a fresh empty directory, which a rename may replace with another directory.
    fs::rename(folder, aside);
    try {
        fs::rename(written, folder);
    } catch (...) {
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
    fs::create_directories(target.parent_path(), error);
    if (error) throw std::runtime_error("Cannot create " + target.parent_path().string() + ": " + error.message());

    const auto scratch = temporarySibling(target);
    std::vector<fs::path> written;
    try {
        written = write(scratch);
        moveIntoPlace(scratch, target);
    } catch (...) {
        // The error code overload keeps a failed clean-up from replacing the exception being
        // rethrown.
        fs::remove_all(scratch, error);
        throw;
    }
    // The scratch paths are gone after the move: scratch/x.json is returned as folder/x.json, with
    // folder spelled as the caller gave it.
    for (auto& file : written) file = folder / file.lexically_relative(scratch);
    return written;
}

}  // namespace tools::ConvertCheckpoint
