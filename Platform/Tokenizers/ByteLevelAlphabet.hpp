#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Tokenizers {

// The byte-level BPE alphabet: every byte stands for one printable code point, so that vocabulary
// entries never hold raw control bytes or spaces (a space is "Ġ", U+0120).
class ByteLevelAlphabet {
public:
    static const ByteLevelAlphabet& shared();

    // The UTF-8 text of the code point that stands for `byte`.
    const std::string& symbol(unsigned char byte) const { return symbols_[byte]; }
    std::string encode(std::string_view bytes) const;
    // The byte a code point stands for; nothing for code points outside the alphabet.
    std::optional<unsigned char> byteOf(char32_t codePoint) const;

private:
    ByteLevelAlphabet();

    std::array<std::string, 256> symbols_;
    std::array<int, 324> bytesByCodePoint_{};  // -1 where no byte maps
};

}  // namespace Platform::Tokenizers
