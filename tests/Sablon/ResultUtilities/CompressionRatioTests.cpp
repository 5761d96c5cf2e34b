/*
 * Tests the ratio of raw size to deflated size, for text and for token lists. Higher values mean
 * more repetition. Both overloads are checked at their edges and against each other, since a token
 * list is turned into bytes before it is compressed.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sablon/ResultUtilities/TextUtilities.hpp"

namespace Sablon {
namespace {

TEST(CompressionRatio, EmptyOrInvalidTextIsInfinite) {
    EXPECT_EQ(compressionRatio(std::string_view("")), std::numeric_limits<float>::infinity());
    // The bytes FF and FE never occur in valid UTF-8.
    EXPECT_EQ(compressionRatio(std::string_view("ab\xff\xfe")), std::numeric_limits<float>::infinity());
}

TEST(CompressionRatio, UsesRawDeflateWithoutZlibFraming) {
    // "abc" deflates to 5 bytes with fixed codes; a zlib header and checksum would add 6 more.
    EXPECT_FLOAT_EQ(compressionRatio(std::string_view("abc")), 3.0f / 5.0f);
}

// The 100 tokens take 400 bytes, so a ratio above 10 means they shrink to fewer than 40.
TEST(CompressionRatio, RepeatedTokensAreFarAboveTheRepetitionThreshold) {
    const std::vector<std::int64_t> repeated(100, 50364);
    EXPECT_GT(compressionRatio(repeated), 10.0f);
    EXPECT_EQ(compressionRatio(repeated), TextUtilities::compressionRatio(repeated));
}

TEST(CompressionRatio, VariedTokensStayLow) {
    std::vector<std::int64_t> varied;
    for (std::int64_t token = 0; token < 100; ++token) varied.push_back((token * 7919) % 50257);
    EXPECT_LT(compressionRatio(varied), 2.4f);
}

// Empty text gives infinity but an empty token list gives zero, so callers cannot treat the two
// alike.
TEST(CompressionRatio, EmptyTokenListIsZeroNotAnError) {
    const float ratio = compressionRatio(std::vector<std::int64_t>{});
    EXPECT_TRUE(std::isfinite(ratio));
    EXPECT_EQ(ratio, 0.0f);
}

TEST(CompressionRatio, TokensAreCompressedAsLittleEndian32BitValues) {
    // Same bytes as the text "abc\0" repeated: token 0x00636261 is "abc\0" in little-endian order.
    const std::vector<std::int64_t> tokens(8, 0x00636261);
    const std::string text = [] {
        std::string bytes;
        // The explicit length keeps the trailing zero byte, which a plain C string append would
        // drop.
        for (int copy = 0; copy < 8; ++copy) bytes.append("abc\0", 4);
        return bytes;
    }();
    EXPECT_EQ(compressionRatio(tokens), compressionRatio(std::string_view(text)));
}

}  // namespace
}  // namespace Sablon
