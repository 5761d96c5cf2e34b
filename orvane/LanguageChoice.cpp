/*
 * Turns the text of --language into the short code the engine is asked for, and words the warnings
 * about it. languageRefusal judges whether the text may be used at all; languageCode consults it
 * and yields nothing for refused text, so languageWarning, which starts from languageCode, stays
 * silent there too. Names and codes are compared with the engine's own list, and no state is kept
 * between calls.
 */
#include "orvane/LanguageChoice.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "Sablon/Models/Constants.hpp"

namespace orvane {
namespace {

std::string lowerCased(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have above 0x7F.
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

std::size_t longestLanguageName() {
    std::size_t longest = 0;
    for (const auto& [name, code] : Sablon::Constants::languages()) longest = std::max(longest, name.size());
    return longest;
}

// C0 controls, DEL, and C1 controls in their UTF-8 form (U+0080 to U+009F), which terminals obey too.
bool holdsControlCharacters(std::string_view text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // The mask keeps the top three bits: 0xC2 0x85 matches, as 0x85 & 0xE0 is 0x80, while 0xC2
        // 0xA0, a no-break space, does not.
        if (byte == 0xC2 && index + 1 < text.size() && (static_cast<unsigned char>(text[index + 1]) & 0xE0) == 0x80) {
            return true;
        }
    }
    return false;
}

// Printable ASCII as it is, every other byte (and the backslash) as an escape.
std::string escaped(std::string_view text) {
    std::string shown;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += character;
        } else {
            constexpr char digits[] = "0123456789abcdef";
            // Byte 0x1B is shown as \x1b. The backslash is doubled so that those four characters,
            // typed literally, are not mistaken for an escaped byte.
            shown += byte == '\\' ? std::string("\\\\") : std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
        }
    }
    return shown;
}

}  // namespace

std::optional<std::string> languageCode(const std::optional<std::string>& argument) {
    if (!argument || argument->empty() || lowerCased(*argument) == "auto" || languageRefusal(*argument)) {
        return std::nullopt;
    }
    // substr stops at the end of the string, so a one-character argument gives a one-character
    // code instead of throwing.
    return lowerCased(argument->substr(0, 2));
}

std::optional<std::string> languageRefusal(const std::string& argument) {
    const std::string outcome = ", so the language is detected";
    // Length comes first: an overlong argument is reported by its size alone, which also bounds
    // the escaped text below.
    if (argument.size() > longestLanguageName()) {
        return "warning: ignoring --language of " + std::to_string(argument.size()) +
               " bytes, longer than any language name" + outcome;
    }
    if (holdsControlCharacters(argument)) {
        return "warning: ignoring --language \"" + escaped(argument) + "\", which holds control characters" + outcome;
    }
    return std::nullopt;
}

std::optional<std::string> languageWarning(const std::string& argument, const std::set<std::string>& modelLanguages) {
    const auto code = languageCode(argument);
    if (!code) return std::nullopt;
    const std::string asked = lowerCased(argument);
    std::string hint;
    // For "Swedish" the code is "sw" but the list says "sv", so a hint is made, provided the model
    // knows "sv". "English" gives "en" both ways and needs none.
    if (const auto named = lookUp(asked, true); named && *named != *code && modelLanguages.contains(*named)) {
        hint = named->size() == 2 ? "; the code for " + asked + " is \"" + *named + "\""
                                  : "; " + asked + " (\"" + *named + "\") has no two-letter code to choose it by";
    }
    const std::string subject = "warning: language \"" + *code + "\" (from --language " + argument + ")";
    if (!modelLanguages.contains(*code)) {
        const bool englishOnly = modelLanguages == std::set<std::string>{std::string(Sablon::Constants::defaultLanguageCode)};
        return subject + " is not one this model knows" + (englishOnly ? " (it knows English only)" : "") +
               ", so it transcribes English" + hint;
    }
    // The model knows the code, yet it belongs to another language than the one named, so the
    // message says which language will really be used.
    if (!hint.empty()) return subject + " is " + lookUp(*code, false).value_or(*code) + hint;
    return std::nullopt;
}

}  // namespace orvane
