#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarrow::UrlScheme {

// ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), as URLs define it.
bool isValid(std::string_view scheme);

// The scheme of an absolute URL, or nothing when the text has none.
std::optional<std::string> of(std::string_view url);

// Schemes are case-insensitive.
bool same(std::string_view left, std::string_view right);

}  // namespace tarrow::UrlScheme
