/*
 * Checks the warning for a --language argument against two sets of known codes, English alone and
 * the full multilingual set. The expected texts show the rule: the argument's first two letters,
 * in lower case, serve as its code, so "Spanish" is looked up as "sp". A code that is known but
 * belongs to another language than the one named is warned about too, as "Swedish" is with "sw".
 */
#include <gtest/gtest.h>

#include "Sablon/Models/Constants.hpp"
#include "orvane/LanguageChoice.hpp"

TEST(LanguageChoice, ArgumentsThatCannotGiveTheirLanguageAreWarnedAbout) {
    const std::set<std::string> englishOnly = {"en"};
    const std::set<std::string>& multilingual = Sablon::Constants::languageCodes();
    struct Case {
        std::string argument;
        // A reference, so both sets above have to outlive the table.
        const std::set<std::string>& known;
        // No value means that no warning is due, which does not compare equal to an empty text.
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {"en", multilingual, std::nullopt},
        {"English", multilingual, std::nullopt},
        {"EN", englishOnly, std::nullopt},
        {"en-GB", englishOnly, std::nullopt},
        {"", multilingual, std::nullopt},
        {"Spanish", multilingual,
         "warning: language \"sp\" (from --language Spanish) is not one this model knows, so it transcribes English; "
         "the code for spanish is \"es\""},
        {"xx", multilingual, "warning: language \"xx\" (from --language xx) is not one this model knows, so it "
                             "transcribes English"},
        {"Swedish", multilingual,
         "warning: language \"sw\" (from --language Swedish) is swahili; the code for swedish is \"sv\""},
        {"Cantonese", multilingual,
         "warning: language \"ca\" (from --language Cantonese) is catalan; cantonese (\"yue\") has no two-letter "
         "code to choose it by"},
        {"de", englishOnly, "warning: language \"de\" (from --language de) is not one this model knows (it knows "
                            "English only), so it transcribes English"},
        // No hint towards a language the model does not know either.
        {"Spanish", englishOnly, "warning: language \"sp\" (from --language Spanish) is not one this model knows (it "
                                 "knows English only), so it transcribes English"},
    };
    for (const auto& [argument, known, warning] : cases) {
        EXPECT_EQ(orvane::languageWarning(argument, known), warning) << argument;
    }
}
