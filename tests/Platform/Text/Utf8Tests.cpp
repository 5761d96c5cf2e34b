/*
 * Checks how UTF-8 is decoded, both for malformed bytes, which become U+FFFD, and for valid text
 * converted to code points and back.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Text/Utf8.hpp"

using namespace Platform::Text;

namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // After 0xED only 0x80 to 0x9F may follow, so in ED A0 80 no two bytes belong together and
    // each is replaced. E4 BD is a valid start, so it gives one replacement and the character
    // after it survives.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},
        {"\xF0\x9F\x8E", fffd},                      // a cut four-byte sequence is one replacement
        {"\xF0\x9F\x8E" "a", fffd + "a"},
        {"\x80\x80", fffd + fffd},                   // stray continuation bytes each count
        {"\xC0\xAF", fffd + fffd},                   // overlong lead is never valid
        {"\xED\xA0\x80", fffd + fffd + fffd},        // surrogates are not UTF-8
        {"\xE4\xBD" "\xE5\xA5\xBD", fffd + "\xE5\xA5\xBD"},
        {"\xFF", fffd},
    };
    for (const auto& testCase : cases) EXPECT_EQ(decodeUtf8Lossy(testCase.bytes), testCase.expected);
}

TEST(Utf8, CodePointsRoundTrip) {
    // One character each of one, two, three and four bytes: ten bytes, four code points.
    const std::string text = "a\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x8E\x89";
    EXPECT_EQ(codePoints(text), (std::u32string{U'a', U'\u00E9', U'\u4F60', U'\U0001F389'}));
    EXPECT_EQ(codePointCount(text), 4u);
    EXPECT_EQ(encodeUtf8(codePoints(text)), text);
}

}  // namespace
