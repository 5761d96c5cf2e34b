#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Platform::Hub {

// Names that come from callers or from the hub become paths only through these checks.

// A repository identifier: "name" or "owner/name" of letters, digits, ".", "_" and "-", no dot-only
// parts. Throws HubError (unsafeName) otherwise.
void checkRepoId(std::string_view repoId);

// A repository file name: relative, "/"-separated, no empty, "." or ".." components, no control
// characters or backslashes. Throws HubError (unsafeName).
void checkFileName(std::string_view fileName);

// `root` / `fileName` after both checks, verified to stay below `root`.
std::filesystem::path pathInside(const std::filesystem::path& root, std::string_view fileName);

// Percent-encodes everything but unreserved characters; "/" survives only when `keepSlashes`.
std::string percentEncoded(std::string_view text, bool keepSlashes);

}  // namespace Platform::Hub
