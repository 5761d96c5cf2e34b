/*
 * Cleans recognised text by running it, as UTF-16, through four regular expressions in turn and
 * trimming the result. The patterns are compiled on the first call and shared by later ones, while
 * each call makes its own matchers.
 */
#include "orvane/TranscriptText.hpp"

#include <array>
#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace orvane {
namespace {

// Compiled once; each pattern's matches become one space, in this order.
const std::array<std::unique_ptr<icu::RegexPattern>, 4>& cleaningPatterns() {
    static const auto patterns = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, 4> compiled;
        // White space comes last because the earlier replacements leave spaces behind: "so [noise]
        // yes" first gets three spaces between the words, then one.
        const char* sources[] = {R"(\[[^\]]*\])", R"(\([^\)]*\))", R"(<\|[^|]*\|>)", R"(\s+)"};
        for (std::size_t index = 0; index < compiled.size(); ++index) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            compiled[index].reset(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(sources[index]), parseError, status));
        }
        return compiled;
    }();
    return patterns;
}

}  // namespace

std::string cleanTranscript(std::string_view text) {
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& pattern : cleaningPatterns()) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
        if (U_FAILURE(status)) continue;
        current = matcher->replaceAll(icu::UnicodeString(u" "), status);
    }
    // A remark at either end has become a space by now: "[music] hi" is " hi" here.
    current.trim();
    std::string cleaned;
    current.toUTF8String(cleaned);
    return cleaned;
}

}  // namespace orvane
