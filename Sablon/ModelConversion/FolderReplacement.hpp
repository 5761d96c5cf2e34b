#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace Sablon::ModelConversion {

// Writes a model folder as a whole: `write` fills a fresh temporary sibling of `folder` (made with the
// user's umask), which takes `folder`'s place only when `write` returns, so a failed write (a full
// disk, a file-size limit) leaves an existing folder as it was and removes the sibling. Returns the
// files `write` names, as paths under `folder`. Throws std::invalid_argument, before writing anything,
// when `folder` exists and holds anything but the entries of a model folder (the four models and the
// two tokenizer files): replacing it would delete what the user keeps there. Throws
// std::runtime_error when the sibling cannot be made or moved.
std::vector<std::filesystem::path> replaceModelFolder(
    const std::filesystem::path& folder,
    const std::function<std::vector<std::filesystem::path>(const std::filesystem::path& into)>& write);

}  // namespace Sablon::ModelConversion
