/*
 * Turns a --language argument into a two-character code and explains in one line when that code
 * misses what was asked. languageWarning() builds on languageCode(): it also looks the whole
 * argument up as a language name, and if that name has another code, adds a hint to either of its
 * warnings.
 */
#include "orvane/LanguageChoice.hpp"

#include <algorithm>
#include <cctype>

#include "Sablon/Models/Constants.hpp"

namespace orvane {
namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// In the engine's list of language names and codes: the code of a name, or the first name of a code.
std::optional<std::string> lookUp(const std::string& key, bool byName) {
    for (const auto& [name, code] : Sablon::Constants::languages()) {
        if ((byName ? name : code) == key) return byName ? code : name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> languageCode(const std::optional<std::string>& argument) {
    if (!argument || argument->empty()) return std::nullopt;
    return lowerCased(argument->substr(0, 2));
}

std::optional<std::string> languageWarning(const std::string& argument, const std::set<std::string>& modelLanguages) {
    const auto code = languageCode(argument);
    if (!code) return std::nullopt;
    const std::string asked = lowerCased(argument);
    std::string hint;
    // For "Swedish" the cut gives "sw" while the name's code is "sv"; the hint is made only if the
    // model knows "sv". "English" gives "en" both ways and so no hint.
    if (const auto named = lookUp(asked, true); named && *named != *code && modelLanguages.contains(*named)) {
        // languageCode() keeps two characters, so a longer listed code can never be reached.
        hint = named->size() == 2 ? "; the code for " + asked + " is \"" + *named + "\""
                                  : "; " + asked + " (\"" + *named + "\") has no two-letter code to choose it by";
    }
    const std::string subject = "warning: language \"" + *code + "\" (from --language " + argument + ")";
    if (!modelLanguages.contains(*code)) {
        const bool englishOnly = modelLanguages == std::set<std::string>{std::string(Sablon::Constants::defaultLanguageCode)};
        return subject + " is not one this model knows" + (englishOnly ? " (it knows English only)" : "") +
               ", so it transcribes English" + hint;
    }
    if (!hint.empty()) return subject + " is " + lookUp(*code, false).value_or(*code) + hint;
    return std::nullopt;
}

}  // namespace orvane
