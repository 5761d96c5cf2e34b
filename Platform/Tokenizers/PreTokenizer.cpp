/*
 * Cuts text into pieces by running a compiled ICU pattern over it. The text is converted to UTF-16
 * for matching, and each match is converted back to UTF-8.
 */
#include "Platform/Tokenizers/PreTokenizer.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {
namespace {

// Alternatives are tried in order. The lookahead makes a run of spaces give up its last one to the
// following word: "a  b" splits into "a", " ", " b".
constexpr const char* gpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace

PreTokenizer::PreTokenizer(bool addPrefixSpace) : addPrefixSpace_(addPrefixSpace) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(gpt2Pattern), parseError, status));
    if (U_FAILURE(status)) throw TokenizerError(std::string("Cannot compile the pre-tokenizer pattern: ") + u_errorName(status));
}

// Defined here, where the ICU header is included, because RegexPattern is incomplete in the class
// header and unique_ptr needs the full type to delete it.
PreTokenizer::~PreTokenizer() = default;
PreTokenizer::PreTokenizer(PreTokenizer&&) noexcept = default;
PreTokenizer& PreTokenizer::operator=(PreTokenizer&&) noexcept = default;

std::vector<std::string> PreTokenizer::split(std::string_view text) const {
    auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Has to precede the matcher, which refers to this string and does not copy it. Empty text
    // becomes a single space.
    if (addPrefixSpace_ && !input.startsWith(u' ')) input.insert(0, u' ');
    UErrorCode status = U_ZERO_ERROR;
    // Patterns are shared and immutable; each call gets its own matcher.
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(input, status));
    std::vector<std::string> pieces;
    // A failed matcher creation stops here before the pointer is used, and the error is raised
    // after the loop.
    while (U_SUCCESS(status) && matcher->find(status)) {
        const auto start = matcher->start(status);
        const auto end = matcher->end(status);
        std::string piece;
        // The bounds count UTF-16 units, so they fit this string and not the UTF-8 input.
        input.tempSubStringBetween(start, end).toUTF8String(piece);
        pieces.push_back(std::move(piece));
    }
    if (U_FAILURE(status)) throw TokenizerError(std::string("Cannot split text: ") + u_errorName(status));
    return pieces;
}

}  // namespace Platform::Tokenizers
