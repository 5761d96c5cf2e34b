/*
 * Lower-cases a word with ICU, filters it code point by code point, and trims white space from
 * both ends before encoding it as UTF-8 again.
 */
#include "Sablon/ResultUtilities/WordNormalization.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Text/CharacterClasses.hpp"
#include "Platform/Text/Utf8.hpp"

namespace Sablon {

namespace {

// The root locale keeps the result the same whatever language the machine is set to.
std::string lowercased(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

// White space and line breaks, as trimmed from both ends.
bool isWhitespaceOrNewline(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint)) != 0;
}

}  // namespace

std::string normalized(std::string_view text) {
    std::u32string kept;
    for (char32_t codePoint : Platform::Text::codePoints(Platform::Text::decodeUtf8Lossy(lowercased(text)))) {
        // The hyphen must become a space before the punctuation test, or the two halves of a
        // compound could run together.
        if (codePoint == U'-') codePoint = U' ';
        if (Platform::Text::isPunctuation(codePoint)) continue;
        // Compared with what was kept, not with the input, so "a - b" becomes "a b".
        if (codePoint == U' ' && !kept.empty() && kept.back() == U' ') continue;
        kept.push_back(codePoint);
    }
    std::size_t begin = 0;
    std::size_t end = kept.size();
    while (begin < end && isWhitespaceOrNewline(kept[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewline(kept[end - 1])) --end;
    return Platform::Text::encodeUtf8(std::u32string_view(kept).substr(begin, end - begin));
}

}  // namespace Sablon
