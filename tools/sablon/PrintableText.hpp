#pragma once

#include <string>
#include <string_view>

namespace tools::sablon {

// Text as a terminal line can show it: control characters, which would move the cursor or clear the
// screen, become "?", and bytes that are not UTF-8 the replacement character. For names that come
// from outside (file names, messages that hold them).
std::u32string printableCharacters(std::string_view text);
std::string printable(std::string_view text);

}  // namespace tools::sablon
