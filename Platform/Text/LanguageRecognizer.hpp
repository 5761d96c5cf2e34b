#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::Text {

// The dominant language of a text as a bare ISO 639 code ("en", "zh", "ja"), script and region
// subtags removed; nothing when the text gives no usable evidence.
std::optional<std::string> dominantLanguage(std::string_view utf8Text);

}  // namespace Platform::Text
