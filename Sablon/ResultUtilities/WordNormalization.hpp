#pragma once

#include <string>
#include <string_view>

namespace Sablon {

// The form in which two transcriptions of the same word compare equal: lower case, hyphens as
// spaces, punctuation removed, runs of spaces collapsed, trimmed.
std::string normalized(std::string_view text);

}  // namespace Sablon
