#include "Platform/Text/CharacterClasses.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Utf8.hpp"

namespace Platform::Text {

bool isPunctuation(char32_t codePoint) { return u_ispunct(static_cast<UChar32>(codePoint)); }

bool isHorizontalWhitespace(char32_t codePoint) {
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::string trimmingHorizontalWhitespace(std::string_view utf8Text) {
    const auto characters = codePoints(utf8Text);
    std::size_t begin = 0;
    std::size_t end = characters.size();
    while (begin < end && isHorizontalWhitespace(characters[begin])) ++begin;
    while (end > begin && isHorizontalWhitespace(characters[end - 1])) --end;
    return encodeUtf8(std::u32string_view(characters).substr(begin, end - begin));
}

}  // namespace Platform::Text
