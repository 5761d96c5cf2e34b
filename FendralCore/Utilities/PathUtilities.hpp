#pragma once

#include <string>

namespace FendralCore {

// Expands a leading "~" or "~user"; an absolute result is returned as it is, a relative one is
// appended to the current working directory.
std::string resolveAbsolutePath(const std::string& path);

}  // namespace FendralCore
