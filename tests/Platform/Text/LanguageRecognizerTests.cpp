/*
 * Checks which language code, if any, is reported for short texts in several scripts, and that
 * malformed UTF-8 raises no exception.
 */
#include <gtest/gtest.h>

#include "Platform/Text/LanguageRecognizer.hpp"

using Platform::Text::dominantLanguage;

namespace {

TEST(LanguageRecognizer, AnswersBareLanguageCodes) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"The quick brown fox jumps over the lazy dog and runs away.", "en"},
        {"Le renard brun saute par-dessus le chien paresseux.", "fr"},
        {"你好，世界。我们今天去公园散步。", "zh"},
        {"廣東話好難學，我哋去飲茶啦。", "zh"},  // traditional script, no script subtag
        {"你好", "zh"},                             // too short for statistics: decided by script
        {"こんにちは世界", "ja"},
        {"สวัสดีครับ ยินดีต้อนรับ", "th"},
        {"ສະບາຍດີ", "lo"},
        {"မင်္ဂလာပါ", "my"},
        {"", std::nullopt},
        {"123 456 !!", std::nullopt},
    };
    // The text is added to the failure message to show which row failed.
    for (const auto& testCase : cases) EXPECT_EQ(dominantLanguage(testCase.text), testCase.expected) << testCase.text;
}

TEST(LanguageRecognizer, ToleratesInvalidUtf8) {
    // The three bytes start a four-byte sequence that the space cuts short. Only the absence of an
    // exception is checked, not the answer.
    EXPECT_NO_THROW(dominantLanguage("abc \xF0\x9F\x8E def"));
}

}  // namespace
