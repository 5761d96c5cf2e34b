#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Text {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// Turns arbitrary bytes into valid UTF-8: every maximal ill-formed subpart becomes one U+FFFD,
// the substitution Unicode recommends (and the one the platform string decoders use).
std::string decodeUtf8Lossy(std::string_view bytes);

// Code points of valid UTF-8 text.
std::u32string codePoints(std::string_view utf8);
std::size_t codePointCount(std::string_view utf8);

std::string encodeUtf8(char32_t codePoint);
std::string encodeUtf8(std::u32string_view codePoints);

}  // namespace Platform::Text
