/*
 * Converts between UTF-8 bytes and code points and repairs malformed input. Repair walks the bytes
 * sequence by sequence, checks each against the shape its lead byte allows, and copies it or puts
 * U+FFFD in its place. The code point reader does no such checking, so bytes of unknown origin
 * have to go through the repair first.
 */
#include "Platform/Text/Utf8.hpp"

#include <utility>

namespace Platform::Text {
namespace {

// What a lead byte demands: the total length and the range of the second byte. Later bytes take
// the full 80 to BF range, which is also the default for the second.
struct SequenceShape {
    int length = 0;  // 0: not a lead byte
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

// Well-formed sequences by lead byte, as tabulated by Unicode (Table 3-7).
SequenceShape shapeOf(unsigned char lead) {
    if (lead < 0x80) return {1};
    if (lead >= 0xC2 && lead <= 0xDF) return {2};
    // The narrowed second byte rules out overlong forms here and after F0, surrogates (U+D800 to
    // U+DFFF) after ED, and values above U+10FFFF after F4.
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3) return {4};
    // Continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 to FF cannot start a
    // sequence.
    return {};
}

// Length of the well-formed prefix of the sequence starting at `start`, and whether it is complete.
std::pair<std::size_t, bool> scanSequence(std::string_view bytes, std::size_t start) {
    const auto shape = shapeOf(static_cast<unsigned char>(bytes[start]));
    if (shape.length == 0) return {1, false};
    std::size_t length = 1;
    while (length < static_cast<std::size_t>(shape.length) && start + length < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[start + length]);
        const auto low = length == 1 ? shape.secondLow : 0x80;
        const auto high = length == 1 ? shape.secondHigh : 0xBF;
        // The offending byte is not counted, so the next scan starts on it. For E2 82 41 the
        // result is {2, false}: one U+FFFD, and then the letter A survives.
        if (byte < low || byte > high) break;
        ++length;
    }
    return {length, length == static_cast<std::size_t>(shape.length)};
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto replacement = encodeUtf8(replacementCharacter);
    for (std::size_t position = 0; position < bytes.size();) {
        const auto [length, complete] = scanSequence(bytes, position);
        if (complete) {
            text.append(bytes.substr(position, length));
        } else {
            text += replacement;
        }
        // The scanned length is at least 1 even for a bad byte, so the loop always advances.
        position += length;
    }
    return text;
}

// Expects valid UTF-8: the length is taken from the lead byte alone, and continuation bytes are
// masked without a check. The bound on the inner loop keeps a cut-off last sequence from reading
// past the end.
std::u32string codePoints(std::string_view utf8) {
    std::u32string result;
    result.reserve(utf8.size());
    for (std::size_t position = 0; position < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[position]);
        const auto length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (int index = 1; index < length && position + index < utf8.size(); ++index) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[position + index]) & 0x3F);
        }
        result.push_back(value);
        position += length;
    }
    return result;
}

std::size_t codePointCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        // Counts the bytes that are not of the form 10xxxxxx, which in valid UTF-8 is one per code
        // point.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Picks the shortest form for the value and spreads its bits, six per continuation byte. U+0120
// gives C4 A0: 0x120 >> 6 is 4, and the low six bits are 0x20.
std::string encodeUtf8(char32_t codePoint) {
    std::string bytes;
    if (codePoint < 0x80) {
        bytes += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        bytes += static_cast<char>(0xC0 | (codePoint >> 6));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        bytes += static_cast<char>(0xE0 | (codePoint >> 12));
        bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (codePoint >> 18));
        bytes += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return bytes;
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string bytes;
    bytes.reserve(codePoints.size());
    for (const char32_t codePoint : codePoints) bytes += encodeUtf8(codePoint);
    return bytes;
}

}  // namespace Platform::Text
