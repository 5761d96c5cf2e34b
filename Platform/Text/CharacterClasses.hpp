#pragma once

#include <string>
#include <string_view>

namespace Platform::Text {

// Unicode general category P (all punctuation classes).
bool isPunctuation(char32_t codePoint);
// Space separators (Zs) and tab; line breaks are not horizontal.
bool isHorizontalWhitespace(char32_t codePoint);
std::string trimmingHorizontalWhitespace(std::string_view utf8Text);

}  // namespace Platform::Text
