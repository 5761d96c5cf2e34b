/*
 * Classifies single code points through ICU's Unicode properties and builds trimming and terminal
 * width on top of that. Trimming decodes the text first, so multi-byte spaces are recognised
 * whole.
 */
#include "Platform/Text/CharacterClasses.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Utf8.hpp"

namespace Platform::Text {

bool isPunctuation(char32_t codePoint) { return u_ispunct(static_cast<UChar32>(codePoint)); }

bool isHorizontalWhitespace(char32_t codePoint) {
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::size_t terminalColumns(char32_t codePoint) {
    const auto character = static_cast<UChar32>(codePoint);
    const auto category = u_charType(character);
    // Combining marks are drawn over the character before them, so they take no column of their
    // own.
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) return 0;
    const auto width = u_getIntPropertyValue(character, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

std::string trimmingHorizontalWhitespace(std::string_view utf8Text) {
    const auto characters = codePoints(utf8Text);
    std::size_t begin = 0;
    std::size_t end = characters.size();
    while (begin < end && isHorizontalWhitespace(characters[begin])) ++begin;
    while (end > begin && isHorizontalWhitespace(characters[end - 1])) --end;
    // Text of whitespace only leaves begin equal to end and gives an empty string.
    return encodeUtf8(std::u32string_view(characters).substr(begin, end - begin));
}

}  // namespace Platform::Text
