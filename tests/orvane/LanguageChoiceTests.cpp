/*
 * Checks how a --language argument is turned into a language, a warning or a refusal. The first
 * test covers arguments that name some language and compares the warning with the set of codes the
 * model knows. The second covers those that leave the choice to detection, and checks both the
 * refusal text and that no code results.
 */
#include <gtest/gtest.h>

#include "Sablon/Models/Constants.hpp"
#include "orvane/LanguageChoice.hpp"

TEST(LanguageChoice, ArgumentsThatCannotGiveTheirLanguageAreWarnedAbout) {
    const std::set<std::string> englishOnly = {"en"};
    const std::set<std::string>& multilingual = Sablon::Constants::languageCodes();
    struct Case {
        std::string argument;
        // A reference, so the sets above must outlive the table.
        const std::set<std::string>& known;
        std::optional<std::string> warning;
    };
    // The warnings show that a name is cut to its first two letters: "English" happens to give the
    // right code, "Spanish" gives the unknown "sp", and "Swedish" gives "sw", a valid code for
    // another language. That last case needs its own wording, because the model would accept the
    // code without complaint.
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

TEST(LanguageChoice, AutoAndArgumentsThatAreNoLanguageLeaveItToDetection) {
    const std::string detected = ", so the language is detected";
    // The length limit is inclusive: "haitian creole" has 14 bytes and passes, one more letter is
    // refused. Control characters are escaped byte by byte, so U+009B, two bytes in UTF-8, appears
    // as \xc2\x9b. A backslash is doubled to keep it distinct from such an escape.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"auto", std::nullopt},
        {"AUTO", std::nullopt},
        {"haitian creole", std::nullopt},  // the longest name
        {"espa\u00F1ol", std::nullopt},
        {"haitian creoles", "warning: ignoring --language of 15 bytes, longer than any language name" + detected},
        {std::string(100000, 'e'), "warning: ignoring --language of 100000 bytes, longer than any language name" + detected},
        {"en\n{\"t\":1}", "warning: ignoring --language \"en\\x0a{\"t\":1}\", which holds control characters" + detected},
        {"\x1b[2Jen", "warning: ignoring --language \"\\x1b[2Jen\", which holds control characters" + detected},
        {"en\x7f", "warning: ignoring --language \"en\\x7f\", which holds control characters" + detected},
        {"\u009B2Jde\\", "warning: ignoring --language \"\\xc2\\x9b2Jde\\\\\", which holds control characters" + detected},
    };
    for (const auto& [argument, refusal] : cases) {
        // The label is cut to 20 bytes so that the 100000-byte argument cannot flood a failure
        // message.
        EXPECT_EQ(orvane::languageRefusal(argument), refusal) << argument.substr(0, 20);
        // These two are accepted as language arguments, so they are exempt from the check for no
        // code. "auto" is not refused either, yet must give none.
        if (argument != "espa\u00F1ol" && argument != "haitian creole") {
            EXPECT_EQ(orvane::languageCode(argument), std::nullopt) << argument.substr(0, 20);
        }
    }
}
