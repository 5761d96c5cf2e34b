/*
 * Checks the static functions that turn command arguments into engine settings and raw transcripts
 * into plain text. No transcriber object is built here, so the tests need no model on disk. The
 * functions are pure mappings except for the default tokenizer folder, which depends on the
 * process environment and which the last test therefore changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "orvane/Transcriber.hpp"

TEST(Transcriber, Cleaning) {
    // A marker runs from its opening bracket to the first closing one, so "[a [b] c]" loses "[a
    // [b]" and keeps "c]". Without a closing bracket the text stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {" [BLANK_AUDIO] ", ""},
        {"Hello (laughs) world", "Hello world"},
        {"<|en|>Hi  there\n", "Hi there"},
        {"a [b", "a [b"},
        {"a (b", "a (b"},
        {"[a [b] c]", "c]"},
        {"x<|notimestamps|>y", "x y"},
        {"\u00A0caf\u00E9\u2003au\tlait\u3000", "caf\u00E9 au lait"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(orvane::Transcriber::clean(input), expected) << input;
}

TEST(Transcriber, LanguageArgumentBecomesTheDecodingLanguage) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"EN", "en"}, {"english", "en"}, {"e", "e"}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"Auto", std::nullopt}};
    // An absent, empty or "Auto" argument gives no language, and detection is then on.
    for (const auto& [argument, language] : cases) {
        const auto options = orvane::Transcriber::decodingOptions({"/models/tiny", std::nullopt, argument});
        EXPECT_EQ(options.language, language) << argument.value_or("(none)");
        EXPECT_EQ(options.detectLanguage, !language.has_value()) << argument.value_or("(none)");
        // Everything else is the engine's default but the two text settings.
        auto expected = Sablon::DecodingOptions({.language = language, .detectLanguage = !language.has_value()});
        expected.skipSpecialTokens = true;
        expected.withoutTimestamps = true;
        EXPECT_EQ(options, expected);
    }
}

TEST(Transcriber, TokenizerFolderIsTheArgumentOrTheUsersCaches) {
    const auto given = orvane::Transcriber::configuration({"/models/tiny", "/srv/tokenizers", std::nullopt});
    EXPECT_EQ(given.tokenizerFolder, std::filesystem::path("/srv/tokenizers"));
    EXPECT_EQ(given.modelFolder, "/models/tiny");
    EXPECT_FALSE(given.download);

    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const char* previous = std::getenv("XDG_CACHE_HOME");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_CACHE_HOME", "/var/cache/user", 1);
    const auto defaulted = orvane::Transcriber::configuration({"/models/tiny", std::nullopt, std::nullopt});
    // Restored before the check, and unset again if it was unset.
    saved ? setenv("XDG_CACHE_HOME", saved->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(defaulted.tokenizerFolder, std::filesystem::path("/var/cache/user/orvane-tokenizers"));
}
