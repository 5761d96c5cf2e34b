#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Sablon {

namespace TextUtilities {

// Uncompressed size over raw-DEFLATE size of the tokens as little-endian 32-bit integers; a high
// ratio means repetitive output. +infinity when compression fails.
float compressionRatio(std::span<const std::int64_t> tokens);
// The same over the UTF-8 bytes of the text; +infinity for empty or invalid UTF-8 text.
float compressionRatio(std::string_view text);

}  // namespace TextUtilities

inline float compressionRatio(std::span<const std::int64_t> tokens) { return TextUtilities::compressionRatio(tokens); }
inline float compressionRatio(std::string_view text) { return TextUtilities::compressionRatio(text); }

}  // namespace Sablon
