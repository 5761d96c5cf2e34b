/*
 * Turns English text into comparable words through a chain of steps, each working on the result of
 * the one before. Characters are folded first, so that the later steps see only lower-case text
 * and the plain apostrophe that the contraction tables are written with. Bracketed text goes next,
 * while its brackets are still there to be found, and then punctuation becomes spaces. The words
 * split from that have their fillers dropped and contractions spelled out, and last of all go to
 * withNumbersAsDigits. The tables are constant, so calls share no changing state.
 */
#include "tools/Accuracy/EnglishTextNormalizer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "tools/Accuracy/SpokenNumbers.hpp"

namespace tools::Accuracy {

namespace {

// Lower case, compatibility forms unfolded and diacritics dropped: "Café" -> "cafe", "ﬁ" -> "fi".
std::u32string foldedCodePoints(std::string_view utf8Text) {
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8Text.data(), static_cast<std::int32_t>(utf8Text.size())));
    text.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const auto* decomposition = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode decomposition data is missing");
    const auto decomposed = decomposition->normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error("Unicode decomposition failed");
    std::u32string folded;
    // The string is UTF-16, so moveIndex32 is needed to step over both halves of a surrogate pair.
    for (std::int32_t index = 0; index < decomposed.length(); index = decomposed.moveIndex32(index, 1)) {
        const auto codePoint = decomposed.char32At(index);
        // Decomposition has split "é" into "e" and a combining accent, and this drops the accent.
        // A letter without a decomposition, such as "ø", stays as it is.
        if (u_charType(codePoint) == U_NON_SPACING_MARK) continue;
        const bool apostrophe = codePoint == U'\u2019' || codePoint == U'\u2018' || codePoint == U'\u02BC';
        folded.push_back(apostrophe ? U'\'' : static_cast<char32_t>(codePoint));
    }
    return folded;
}

// "[MUSIC]", "(laughs)", "<unk>": what a transcript marks as not spoken.
std::u32string withoutBracketedText(const std::u32string& text) {
    static const std::map<char32_t, char32_t> closing = {{U'[', U']'}, {U'(', U')'}, {U'<', U'>'}};
    std::u32string kept;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (const auto bracket = closing.find(text[index]); bracket != closing.end()) {
            // Ends at the first closing bracket and does not count nesting: "(a (b) c)" leaves "
            // c)". An opening bracket that is never closed stays and loses only itself in
            // withoutPunctuation.
            if (const auto end = text.find(bracket->second, index + 1); end != std::u32string::npos) {
                // The space keeps the neighbours apart: "a[x]b" becomes "a b", not "ab".
                kept.push_back(U' ');
                index = end;
                continue;
            }
        }
        kept.push_back(text[index]);
    }
    return kept;
}

bool isLetter(char32_t codePoint) { return u_isalpha(static_cast<UChar32>(codePoint)) != 0; }
bool isDigit(char32_t codePoint) { return u_isdigit(static_cast<UChar32>(codePoint)) != 0; }

// Letters, digits and in-word apostrophes stay; every other character becomes a space, except the
// marks that belong to a number: "3.5", "1,000" (joined), "5%", "$5".
std::u32string withoutPunctuation(const std::u32string& text) {
    static const std::u32string currencySigns = U"$¢€£";
    std::u32string kept;
    // Reads as a space past the end, so the last character needs no check of its own.
    const auto at = [&](std::size_t index) { return index < text.size() ? text[index] : U' '; };
    for (std::size_t index = 0; index < text.size(); ++index) {
        const auto character = text[index];
        // Looks at the input and not at what was kept, so in "1,000,000" the second comma still
        // has a digit before it.
        const bool digitBefore = index > 0 && isDigit(text[index - 1]);
        const bool digitAfter = isDigit(at(index + 1));
        if (isLetter(character) || isDigit(character)) {
            kept.push_back(character);
        } else if (character == U'\'' && isLetter(at(index + 1))) {
            // "i 'm" is "i'm", as a transcript split at the apostrophe would have it.
            if (const auto last = kept.find_last_not_of(U' '); last != std::u32string::npos && isLetter(kept[last])) {
                kept.resize(last + 1);
            }
            kept.push_back(character);
        } else if (character == U',' && digitBefore && digitAfter) {
            continue;
        } else if ((character == U'.' && digitAfter) || (character == U'%' && digitBefore) ||
                   (currencySigns.find(character) != std::u32string::npos && digitAfter)) {
            kept.push_back(character);
        } else {
            kept.push_back(U' ');
        }
    }
    return kept;
}

// Splitting at U' ' alone is enough, because withoutPunctuation has already turned tabs and line
// breaks into it. Runs of spaces give no empty words.
std::vector<std::string> splitWords(const std::u32string& text) {
    std::vector<std::string> words;
    std::size_t begin = 0;
    while ((begin = text.find_first_not_of(U' ', begin)) != std::u32string::npos) {
        // find gives npos for the last word, which min brings back to the end of the text.
        const auto end = std::min(text.find(U' ', begin), text.size());
        std::string word;
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data() + begin),
                                      static_cast<std::int32_t>(end - begin))
            .toUTF8String(word);
        words.push_back(std::move(word));
        begin = end;
    }
    return words;
}

const std::set<std::string_view> fillers = {"hmm", "mm", "mhm", "mmm", "uh", "um"};

// Whole words that stand for others: common contractions and abbreviated titles.
const std::map<std::string_view, std::string_view> wholeWords = {
    {"won't", "will not"},     {"can't", "can not"},       {"let's", "let us"},        {"ain't", "aint"},
    {"y'all", "you all"},      {"wanna", "want to"},       {"gotta", "got to"},        {"gonna", "going to"},
    {"i'ma", "i am going to"}, {"imma", "i am going to"},  {"woulda", "would have"},   {"coulda", "could have"},
    {"shoulda", "should have"}, {"ma'am", "madam"},        {"mr", "mister"},           {"mrs", "missus"},
    {"st", "saint"},           {"dr", "doctor"},           {"prof", "professor"},      {"capt", "captain"},
    {"gov", "governor"},       {"ald", "alderman"},        {"gen", "general"},         {"sen", "senator"},
    {"rep", "representative"}, {"pres", "president"},      {"rev", "reverend"},        {"hon", "honorable"},
    {"asst", "assistant"},     {"assoc", "associate"},     {"lt", "lieutenant"},       {"col", "colonel"},
    {"jr", "junior"},          {"sr", "senior"},           {"esq", "esquire"},
};

// Endings spelled out, in the order tried: "n't" before "'t".
const std::array<std::pair<std::string_view, std::string_view>, 8> contractedEndings = {{
    {"n't", "not"}, {"'re", "are"}, {"'s", "is"}, {"'d", "would"},
    {"'ll", "will"}, {"'t", "not"}, {"'ve", "have"}, {"'m", "am"},
}};

// "'s been" is "has been", "'d gone" is "had gone": the perfect tenses that are not ambiguous.
std::optional<std::string_view> perfectAuxiliary(std::string_view ending, std::string_view nextWord) {
    static const std::set<std::string_view> afterHas = {"been", "gone", "got"};
    static const std::set<std::string_view> afterHad = {"been", "gone", "done"};
    // An empty result leaves the choice to contractedEndings, so "it's cold" gets "is" and "he'd
    // go" gets "would".
    if (ending == "'s" && afterHas.contains(nextWord)) return "has";
    if (ending == "'d" && afterHad.contains(nextWord)) return "had";
    return std::nullopt;
}

// Leaves out empty pieces, so an empty input or a leading separator adds nothing. For "o'clock"
// the pieces are [0, 1) and [2, 7), and then begin is 8, past the size of 7, which ends the loop.
void appendSplit(std::vector<std::string>& out, std::string_view words, char separator) {
    std::size_t begin = 0;
    while (begin <= words.size()) {
        const auto end = std::min(words.find(separator, begin), words.size());
        if (end > begin) out.emplace_back(words.substr(begin, end - begin));
        begin = end + 1;
    }
}

std::vector<std::string> withContractionsSpelledOut(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string_view word = words[index];
        const std::string_view nextWord = index + 1 < words.size() ? std::string_view(words[index + 1]) : "";
        if (fillers.contains(word)) continue;
        // Whole words have to be tried before endings: by its ending alone "won't" would become
        // "wo not", and "let's" would become "let is".
        if (const auto whole = wholeWords.find(word); whole != wholeWords.end()) {
            appendSplit(out, whole->second, ' ');
            continue;
        }
        const auto ending = std::find_if(contractedEndings.begin(), contractedEndings.end(),
                                         [&](const auto& contraction) { return word.ends_with(contraction.first); });
        if (ending == contractedEndings.end()) {
            appendSplit(out, word, '\'');  // "o'clock" -> "o clock"
            continue;
        }
        // What stands before the ending may hold another apostrophe and is split there: "y'all're"
        // gives "y all are". A bare "'s" has nothing before it and gives just the auxiliary.
        appendSplit(out, word.substr(0, word.size() - ending->first.size()), '\'');
        out.emplace_back(perfectAuxiliary(ending->first, nextWord).value_or(ending->second));
    }
    return out;
}

}  // namespace

// For example, "Dr. Smith's (coughs) twenty-five dollars" loses the bracket, the full stop and the
// hyphen, becomes "doctor smith is twenty five dollars", and ends as "doctor", "smith", "is",
// "$25".
std::vector<std::string> normalizedEnglishWords(std::string_view utf8Text) {
    const auto characters = withoutPunctuation(withoutBracketedText(foldedCodePoints(utf8Text)));
    return withNumbersAsDigits(withContractionsSpelledOut(splitWords(characters)));
}

std::string normalizedEnglish(std::string_view utf8Text) {
    std::string joined;
    for (const auto& word : normalizedEnglishWords(utf8Text)) {
        // No step yields an empty word, so joined is empty only before the first one.
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    return joined;
}

}  // namespace tools::Accuracy
