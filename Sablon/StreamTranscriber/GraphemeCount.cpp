/*
 * Counts user-perceived characters by letting ICU's root-locale character iterator step from
 * boundary to boundary; each step after the first boundary is one character, so empty text gives
 * 0.
 */
#include "Sablon/StreamTranscriber/GraphemeCount.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Sablon {

std::size_t graphemeCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // Without an iterator the count falls back to code points, which can be higher: "e" plus a
    // combining accent counts 2 instead of 1.
    if (U_FAILURE(status)) return static_cast<std::size_t>(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    for (characters->first(); characters->next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

}  // namespace Sablon
