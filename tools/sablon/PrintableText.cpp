/*
 * Decodes text leniently into code points and replaces each control character by one "?", so the
 * number of characters stays the same.
 */
#include "tools/sablon/PrintableText.hpp"

#include "Platform/Text/Utf8.hpp"

namespace tools::sablon {

std::u32string printableCharacters(std::string_view text) {
    auto characters = Platform::Text::codePoints(Platform::Text::decodeUtf8Lossy(text));
    for (auto& character : characters) {
        // Covers newline, tab and escape as well as 0x7F to 0x9F.
        if (character < 0x20 || (character >= 0x7F && character < 0xA0)) character = U'?';
    }
    return characters;
}

std::string printable(std::string_view text) { return Platform::Text::encodeUtf8(printableCharacters(text)); }

}  // namespace tools::sablon
