#pragma once

#include <filesystem>
#include <string_view>

namespace Sablon {

// Replaces `target` with `contents` in one step: the bytes go to a temporary file beside it, are
// flushed to disk, and the file is renamed over the target. On failure no file is left behind and
// std::filesystem::filesystem_error carries the cause.
void writeAtomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace Sablon
