#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Text {

// Unicode general category P (all punctuation classes).
bool isPunctuation(char32_t codePoint);
// Space separators (Zs) and tab; line breaks are not horizontal.
bool isHorizontalWhitespace(char32_t codePoint);
std::string trimmingHorizontalWhitespace(std::string_view utf8Text);
// Columns the character takes on a terminal: 2 for East Asian wide and full-width characters, 0 for
// combining marks, else 1.
std::size_t terminalColumns(char32_t codePoint);

}  // namespace Platform::Text
