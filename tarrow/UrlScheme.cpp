/*
 * Checks, extracts and compares URL schemes by ASCII rules alone, whatever the locale. Extraction
 * relies on the validity check, and comparison ignores letter case.
 */
#include "tarrow/UrlScheme.hpp"

#include <algorithm>

namespace tarrow::UrlScheme {

namespace {

bool isAsciiLetter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

bool isAsciiDigit(char character) { return character >= '0' && character <= '9'; }

char asciiLower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
}

}  // namespace

bool isValid(std::string_view scheme) {
    if (scheme.empty() || !isAsciiLetter(scheme.front())) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char character) {
        return isAsciiLetter(character) || isAsciiDigit(character) || character == '+' || character == '-' ||
               character == '.';
    });
}

std::optional<std::string> of(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto scheme = url.substr(0, colon);
    // A colon alone does not make a scheme: "/a:b" yields "/a", which is refused for its first
    // character.
    if (!isValid(scheme)) return std::nullopt;
    // The scheme keeps the case it was written in, so callers compare it with same.
    return std::string(scheme);
}

bool same(std::string_view left, std::string_view right) {
    // Passing both ends makes different lengths unequal, so "http" does not match "https".
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

}  // namespace tarrow::UrlScheme
