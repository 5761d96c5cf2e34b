#pragma once

#include <optional>
#include <string>

namespace FendralCore {

// The folder path a repository glob names before its first wildcard component ("a/b/*/c" gives
// "a/b"); nothing when the first component already holds a wildcard.
std::optional<std::string> literalPrefix(const std::string& pattern);

}  // namespace FendralCore
