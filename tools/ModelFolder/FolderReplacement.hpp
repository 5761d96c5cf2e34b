#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace tools::ConvertCheckpoint {

// Writes a model folder as a whole: `write` fills a fresh temporary sibling of `folder`, which takes
// `folder`'s place only when `write` returns, so a failed write (a full disk, a file-size limit)
// leaves an existing folder as it was and removes the sibling. Returns the files `write` names, as
// paths under `folder`. Throws std::invalid_argument, before writing anything, when `folder` exists
// and is neither empty nor a model folder; std::runtime_error when the sibling cannot be made or moved.
std::vector<std::filesystem::path> replaceModelFolder(
    const std::filesystem::path& folder,
    const std::function<std::vector<std::filesystem::path>(const std::filesystem::path& into)>& write);

}  // namespace tools::ConvertCheckpoint
