/*
 * Builds the two-way mapping between bytes and printable code points once and serves it from a
 * shared instance.
 */
#include "Platform/Tokenizers/ByteLevelAlphabet.hpp"

#include "Platform/Text/Utf8.hpp"

namespace Platform::Tokenizers {
namespace {

// Printable Latin-1 bytes keep their own code point; the others are shifted past U+00FF in order.
bool isPrintable(int byte) {
    // Leaves out the controls, the space, 7F to A0 and the soft hyphen AD, 68 bytes in all.
    return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
}

}  // namespace

// The local static is built on first use, and C++ makes that initialization thread-safe.
const ByteLevelAlphabet& ByteLevelAlphabet::shared() {
    static const ByteLevelAlphabet alphabet;
    return alphabet;
}

ByteLevelAlphabet::ByteLevelAlphabet() {
    bytesByCodePoint_.fill(-1);
    int shifted = 0;
    for (int byte = 0; byte < 256; ++byte) {
        // The space is the 33rd shifted byte, so it gets 256 + 32 = 288, U+0120. The last one gets
        // 323, hence the 324 entries of the reverse table.
        const int codePoint = isPrintable(byte) ? byte : 256 + shifted++;
        symbols_[byte] = Text::encodeUtf8(static_cast<char32_t>(codePoint));
        bytesByCodePoint_[codePoint] = byte;
    }
}

std::string ByteLevelAlphabet::encode(std::string_view bytes) const {
    std::string text;
    // Symbols take one or two bytes in UTF-8, so this is enough.
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) text += symbols_[static_cast<unsigned char>(byte)];
    return text;
}

std::optional<unsigned char> ByteLevelAlphabet::byteOf(char32_t codePoint) const {
    if (codePoint >= bytesByCodePoint_.size() || bytesByCodePoint_[codePoint] < 0) return std::nullopt;
    return static_cast<unsigned char>(bytesByCodePoint_[codePoint]);
}

}  // namespace Platform::Tokenizers
