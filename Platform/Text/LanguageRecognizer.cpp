/*
 * Names the language of a text in two stages. The input is first repaired to valid UTF-8, then
 * CLD2 makes a statistical guess, and if that is unreliable the scripts of the letters are counted
 * instead. The second stage answers just for scripts tied to one language, so a short text in
 * Latin letters can end with no result.
 */
#include "Platform/Text/LanguageRecognizer.hpp"

#include <cstdio>  // the CLD2 header uses FILE without including it
#include <cld2/public/compact_lang_det.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <map>

#include "Platform/Text/Utf8.hpp"

namespace Platform::Text {
namespace {

std::optional<std::string> statisticalGuess(std::string_view text) {
    bool reliable = false;
    // The flag true tells CLD2 that the input is plain text, not HTML.
    const auto language = CLD2::DetectLanguage(text.data(), static_cast<int>(text.size()), true, &reliable);
    if (!reliable || language == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
    std::string code = CLD2::LanguageCode(language);
    // Cuts at the first hyphen, so "zh-Hant" becomes "zh"; without a hyphen, find returns npos and
    // the whole code stays.
    return code.substr(0, code.find('-'));
}

// Scripts that are written for one language only, for texts too short for the statistics
// (a two-character Chinese phrase, for instance).
std::optional<std::string> languageOfScript(UScriptCode script) {
    switch (script) {
        case USCRIPT_HAN: return "zh";
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA: return "ja";
        case USCRIPT_HANGUL: return "ko";
        case USCRIPT_THAI: return "th";
        case USCRIPT_LAO: return "lo";
        case USCRIPT_MYANMAR: return "my";
        case USCRIPT_KHMER: return "km";
        case USCRIPT_GEORGIAN: return "ka";
        case USCRIPT_ARMENIAN: return "hy";
        default: return std::nullopt;
    }
}

std::optional<std::string> scriptGuess(std::string_view text) {
    std::map<UScriptCode, int> letterCounts;
    bool hasKana = false;
    for (const char32_t codePoint : codePoints(text)) {
        // Digits, spaces and punctuation carry no evidence and are not counted.
        if (!u_isalpha(static_cast<UChar32>(codePoint))) continue;
        UErrorCode status = U_ZERO_ERROR;
        const auto script = uscript_getScript(static_cast<UChar32>(codePoint), &status);
        if (U_FAILURE(status)) continue;
        hasKana = hasKana || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
        ++letterCounts[script];
    }
    // Must come before begin() is dereferenced below.
    if (letterCounts.empty()) return std::nullopt;
    // Japanese mixes kanji with kana; any kana settles it.
    if (hasKana) return "ja";
    auto dominant = letterCounts.begin();
    for (auto entry = letterCounts.begin(); entry != letterCounts.end(); ++entry) {
        // The strict comparison lets the script with the lowest ICU code win a tie.
        if (entry->second > dominant->second) dominant = entry;
    }
    return languageOfScript(dominant->first);
}

}  // namespace

std::optional<std::string> dominantLanguage(std::string_view utf8Text) {
    const auto text = decodeUtf8Lossy(utf8Text);
    if (auto language = statisticalGuess(text)) return language;
    return scriptGuess(text);
}

}  // namespace Platform::Text
